/*
 * Loads Ed25519 private keys from PEM files and signs bytes with them. AddKey() is called once per
 * key file, and Sign() then joins one raw signature per key, in the order the keys were added.
 */
#include "tools/kivora-publish/ReleaseSigner.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>

namespace kivora::publish {

// The fixed length of an Ed25519 signature.
constexpr size_t kSignatureBytes = 64;
// A PEM private key is a few hundred bytes; anything much larger is not one.
constexpr std::streamsize kMaxKeyFileBytes = 64 * 1024;

void ReleaseSigner::KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

ReleaseSigner::ReleaseSigner() = default;
ReleaseSigner::~ReleaseSigner() = default;
ReleaseSigner::ReleaseSigner(ReleaseSigner&&) noexcept = default;
ReleaseSigner& ReleaseSigner::operator=(ReleaseSigner&&) noexcept = default;

bool ReleaseSigner::AddKey(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string pem(static_cast<size_t>(kMaxKeyFileBytes), '\0');
    in.read(pem.data(), kMaxKeyFileBytes);
    pem.resize(static_cast<size_t>(in.gcount()));
    // The end of the file is reached only when it is shorter than the buffer. A file of 65536
    // bytes or more leaves eof() unset and is refused instead of being parsed in part; one that
    // cannot be opened gives an empty `pem` and ends in the same error.
    if (!in.eof() && !pem.empty()) {
        pem.clear();
    }
    // The BIO reads straight from `pem` without copying it, so `pem` must outlive it and stay
    // unchanged.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    EVP_PKEY* key = pem.empty() || !bio
                        ? nullptr
                        : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    std::unique_ptr<EVP_PKEY, KeyFree> owned(key);
    // PEM can hold other key types, such as RSA, so the type is checked as well.
    if (!owned || EVP_PKEY_get_id(owned.get()) != EVP_PKEY_ED25519) {
        error = path + " holds no Ed25519 private key (make one with kivora-sign keygen)";
        return false;
    }
    keys_.push_back(std::move(owned));
    return true;
}

// Two keys give 128 bytes. If one key fails, nothing is returned, not even the signatures already
// made; without keys the result is an empty string, not a failure.
std::optional<std::string> ReleaseSigner::Sign(const std::string& bytes) const {
    std::string file;
    for (const auto& key : keys_) {
        std::string signature(kSignatureBytes, '\0');
        size_t length = signature.size();
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
        // Ed25519 does its own hashing, so no digest is named, and OpenSSL signs with it in a
        // single call over the whole input.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) != 1 ||
            length != kSignatureBytes) {
            return std::nullopt;
        }
        file += signature;
    }
    return file;
}

}  // namespace kivora::publish
