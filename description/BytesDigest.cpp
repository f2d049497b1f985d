/*
 * Hashes bytes in memory through the crypto library's EVP calls. The raw digest is the one
 * computation and the text form merely encodes it, so an empty result means failure in both.
 */
#include "description/BytesDigest.h"

#include <memory>

#include "platform/CryptoLibrary.h"
#include "platform/TextCodec.h"

namespace kivora {

std::string BytesDigest::Sha256(std::string_view bytes) {
    return TextCodec::ToHex(Sha256Raw(bytes));
}

std::string BytesDigest::Sha256Raw(std::string_view bytes) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> ctx(crypto->EVP_MD_CTX_new(),
                                                                  crypto->EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The context comes first in the chain because the calls after it would be given a null one.
    if (!ctx || crypto->EVP_DigestInit_ex(ctx.get(), crypto->EVP_sha256(), nullptr) != 1 ||
        crypto->EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        crypto->EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return {};
    }
    // Built with the length, since a digest may hold zero bytes that would end a C string early.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace kivora
