/*
 * Makes Ed25519 signatures, public key texts and small compiled plug-ins for tests. One key pair
 * lives as long as its object and serves both exports and each signature, so a signature verifies
 * against the public key taken from the same object. Signing a file reads its bytes, signs them in
 * memory and writes the result beside it. The selector builder uses no key: it composes C source,
 * writes it to the folder and runs the system compiler on it.
 */
#include "tests/support/CheckSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <stdexcept>

#include "description/SignatureCheck.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

CheckSigningKey::CheckSigningKey() {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key_) {
        throw std::runtime_error("no Ed25519 key");
    }
}

CheckSigningKey::~CheckSigningKey() {
    EVP_PKEY_free(key_);
}

std::string CheckSigningKey::PublicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The memory still belongs to the BIO, so it is copied before BIO_free.
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string CheckSigningKey::PublicBase64() const {
    std::string raw(32, '\0');
    size_t length = raw.size();
    // The length goes in as the buffer's capacity and comes back as the number of bytes written.
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
    raw.resize(length);
    return CheckBase64(raw);
}

std::string CheckSigningKey::Sign(const std::string& bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named, and it signs the whole input in one
    // call instead of in updates.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        EVP_MD_CTX_free(ctx);
        throw std::runtime_error("signing failed");
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

void CheckSigningKey::SignFile(const std::filesystem::path& file) const {
    const std::string signature = Sign(TempDir::Read(file));
    std::filesystem::path sig = file;
    // Appending with += keeps the full name, so "a.zip" becomes "a.zip.sig"; the / operator would
    // make a path below it.
    sig += ".sig";
    FILE* out = std::fopen(sig.c_str(), "wb");
    std::fwrite(signature.data(), 1, signature.size(), out);
    std::fclose(out);
}

std::string CheckBase64(const std::string& bytes) {
    return CSignatureCheck::EncodeBase64(bytes);
}

std::string CheckBuildSelector(const std::filesystem::path& folder, const std::string& name,
                               const std::string& location, const std::string& marker,
                               bool withExport) {
    std::string source = "#include <stdio.h>\n";
    if (!marker.empty()) {
        source +=
            "__attribute__((constructor)) static void Loaded(void) {\n"
            "    FILE* f = fopen(\"" +
            marker +
            "\", \"w\");\n"
            "    if (f) fclose(f);\n}\n";
    }
    if (withExport) {
        source +=
            "const unsigned short* SelectUpdate(void) {\n    static const unsigned short t[] = {";
        // Each byte becomes one 16-bit unit, so "ab" gives {97, 98, 0}. This matches UTF-16 for
        // ASCII locations; a multi-byte UTF-8 character would become several units.
        for (unsigned char c : location) {
            source += std::to_string(c) + ", ";
        }
        source += "0};\n    return t;\n}\n";
    } else {
        source += "int Unrelated(void) { return 1; }\n";
    }
    const std::filesystem::path c = folder / (name + ".c");
    const std::filesystem::path library = folder / name;
    FILE* out = std::fopen(c.c_str(), "w");
    std::fputs(source.c_str(), out);
    std::fclose(out);
    const std::string command =
        "cc -shared -fPIC -o '" + library.string() + "' '" + c.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return library.string();
}

}  // namespace kivora::test
