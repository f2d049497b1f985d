/*
 * Compresses a file's new bytes against its old ones and gives up unless the result is smaller
 * than half the new file. Make sizes the window through WindowLog, sets up a zstd context of its
 * own for each call and returns an empty optional on failure. Sha256 stands apart from this and
 * reports failure as an empty string.
 */
#include "tools/kivora-publish/DeltaMaker.h"

#include <openssl/evp.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "platform/TextCodec.h"

namespace kivora::publish {
namespace {

using CompressContext = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;

bool Set(ZSTD_CCtx* context, ZSTD_cParameter parameter, int value) {
    return !ZSTD_isError(ZSTD_CCtx_setParameter(context, parameter, value));
}

}  // namespace

// The window covers both files together: sizes of 1,000,000 and 900,000 give a bit width of 20, so
// 21, which is 2,097,152 bytes. Two empty files count as 1 byte, and the clamp keeps the value
// within what zstd accepts.
int DeltaMaker::WindowLog(uint64_t baseSize, uint64_t targetSize) {
    const uint64_t larger = std::max<uint64_t>({baseSize, targetSize, 1});
    const int log = static_cast<int>(std::bit_width(larger)) + 1;
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    return std::clamp(log, bounds.lowerBound, bounds.upperBound);
}

std::optional<std::string> DeltaMaker::Make(const std::string& base, const std::string& target) {
    // A target under 2 bytes must stop here, because size / 2 - 1 below would wrap around to a
    // huge length. A 100-byte target leaves 49 bytes of room.
    if (base.size() > kMaxFileBytes || target.size() > kMaxFileBytes || target.size() < 2) {
        return std::nullopt;
    }
    CompressContext context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!context || !Set(context.get(), ZSTD_c_compressionLevel, kLevel) ||
        !Set(context.get(), ZSTD_c_windowLog, WindowLog(base.size(), target.size())) ||
        !Set(context.get(), ZSTD_c_enableLongDistanceMatching, 1) ||
        !Set(context.get(), ZSTD_c_contentSizeFlag, 1) ||
        ZSTD_isError(ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size()))) {
        return std::nullopt;
    }
    // The output may not reach half the file: zstd stops with "destination
    // too small" as soon as it would, so a patch not worth keeping costs
    // no more than the attempt.
    std::string patch(target.size() / 2 - 1, '\0');
    const size_t written =
        ZSTD_compress2(context.get(), patch.data(), patch.size(), target.data(), target.size());
    if (ZSTD_isError(written)) {
        return std::nullopt;
    }
    patch.resize(written);
    return patch;
}

std::string DeltaMaker::Sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return TextCodec::ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace kivora::publish
