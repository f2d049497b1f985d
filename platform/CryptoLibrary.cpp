/*
 * Loads libcrypto at the first request and fills a table of function pointers that callers go
 * through. Get() runs Load() once, starts OpenSSL and gives out the finished table or null. One
 * function that cannot be bound fails the whole load, so callers test the pointer from Get() and
 * not the single members.
 */
#include "platform/CryptoLibrary.h"

#include <cstdio>
#include <string>

#include "platform/SharedLibrary.h"

namespace kivora {
namespace {

// The library's ABI name, as the program would have linked it.
constexpr const char* kLibraryFile = "libcrypto.so.3";

}  // namespace

const CryptoLibrary* CryptoLibrary::Get() {
    // Made once, however many threads ask first.
    static const CryptoLibrary* const library = []() -> const CryptoLibrary* {
        // Static as well, so the pointer handed out stays valid after the lambda returns.
        static CryptoLibrary loaded;
        std::string error;
        if (!loaded.Load(error)) {
            std::fprintf(stderr, "kivoraupdater: %s could not be loaded: %s\n", kLibraryFile,
                         error.c_str());
            // The null is kept like a good result: later calls neither try the load again nor
            // print again.
            return nullptr;
        }
        // Runs before the pointer is given out, so no caller of Get() can start OpenSSL with its
        // default options first.
        loaded.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        return &loaded;
    }();
    return library;
}

// Spells the symbol and the member from one token, so a pointer cannot be bound under another
// function's name.
#define KIVORA_TAKE(name) SharedLibrary::Bind(library, #name, name)

bool CryptoLibrary::Load(std::string& error) {
    void* library = SharedLibrary::LoadSystem(kLibraryFile, error);
    if (!library) {
        return false;
    }
    // The chain stops at the first failure and leaves the later members null. A function added to
    // the class needs its line here too, or its pointer stays null although the load succeeds.
    const bool complete =
        KIVORA_TAKE(OPENSSL_init_crypto) && KIVORA_TAKE(EVP_MD_CTX_new) &&
        KIVORA_TAKE(EVP_MD_CTX_free) && KIVORA_TAKE(EVP_md5) && KIVORA_TAKE(EVP_sha256) &&
        KIVORA_TAKE(EVP_DigestInit_ex) && KIVORA_TAKE(EVP_DigestUpdate) &&
        KIVORA_TAKE(EVP_DigestFinal_ex) && KIVORA_TAKE(EVP_DigestVerifyInit) &&
        KIVORA_TAKE(EVP_DigestVerify) && KIVORA_TAKE(EVP_CIPHER_CTX_new) &&
        KIVORA_TAKE(EVP_CIPHER_CTX_free) && KIVORA_TAKE(EVP_CIPHER_CTX_set_padding) &&
        KIVORA_TAKE(EVP_CIPHER_CTX_ctrl) && KIVORA_TAKE(EVP_aes_128_ecb) &&
        KIVORA_TAKE(EVP_aes_256_gcm) && KIVORA_TAKE(EVP_CipherInit_ex) &&
        KIVORA_TAKE(EVP_CipherUpdate) && KIVORA_TAKE(EVP_CipherFinal_ex) &&
        KIVORA_TAKE(EVP_EncryptInit_ex) && KIVORA_TAKE(EVP_EncryptUpdate) &&
        KIVORA_TAKE(EVP_EncryptFinal_ex) && KIVORA_TAKE(EVP_DecryptInit_ex) &&
        KIVORA_TAKE(EVP_DecryptUpdate) && KIVORA_TAKE(EVP_DecryptFinal_ex) &&
        KIVORA_TAKE(EVP_EncodeBlock) && KIVORA_TAKE(EVP_DecodeBlock) &&
        KIVORA_TAKE(EVP_PKEY_new_raw_public_key) && KIVORA_TAKE(EVP_PKEY_get_id) &&
        KIVORA_TAKE(EVP_PKEY_free) && KIVORA_TAKE(d2i_PUBKEY) && KIVORA_TAKE(RAND_bytes);
    if (!complete) {
        error = std::string(kLibraryFile) + " lacks a function the updater uses";
    }
    return complete;
}

#undef KIVORA_TAKE

}  // namespace kivora
