/*
 * Hashes a file block by block through the OpenSSL functions that CryptoLibrary holds and gives
 * the digest as hexadecimal text. The public methods only choose the algorithm, as a pointer to
 * the CryptoLibrary member for it, and share one reading loop. A failure at any step, from a
 * missing library to the final call, comes out as an empty string.
 */
#include "description/FileDigest.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/CryptoLibrary.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

using DigestKind = const EVP_MD* (*)();

std::string Digest(const std::string& path, DigestKind CryptoLibrary::*kind) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return {};
    }
    File file = File::Open(path, File::kRead | File::kFollowLinks);
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> ctx(crypto->EVP_MD_CTX_new(),
                                                                  crypto->EVP_MD_CTX_free);
    if (!file.IsOpen() || !ctx ||
        crypto->EVP_DigestInit_ex(ctx.get(), (crypto->*kind)(), nullptr) != 1) {
        return {};
    }
    std::vector<unsigned char> block(1 << 16);
    for (;;) {
        const int64_t got = file.Read(block.data(), block.size());
        // A read error would otherwise pass for the digest of a shorter file.
        if (got < 0) {
            return {};
        }
        if (got == 0) {
            break;
        }
        if (crypto->EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(got)) != 1) {
            return {};
        }
    }
    // The buffer has room for the longest digest; `length` says how much of it was filled. MD5
    // fills 16 bytes, which give 32 digits, and SHA-256 fills 32, which give 64.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return {};
    }
    return TextCodec::ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

std::string CFileDigest::Md5(const std::string& path) {
    return Digest(path, &CryptoLibrary::EVP_md5);
}

std::string CFileDigest::Sha256(const std::string& path) {
    return Digest(path, &CryptoLibrary::EVP_sha256);
}

}  // namespace kivora
