#include "description/BytesDigest.h"

#include <memory>

#include "platform/CryptoLibrary.h"

namespace kivora {

std::string BytesDigest::Sha256(std::string_view bytes) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> ctx(crypto->EVP_MD_CTX_new(),
                                                                  crypto->EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || crypto->EVP_DigestInit_ex(ctx.get(), crypto->EVP_sha256(), nullptr) != 1 ||
        crypto->EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        crypto->EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace kivora
