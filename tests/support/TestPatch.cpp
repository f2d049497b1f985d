/*
 * Compresses the target with the base as zstd reference prefix; the result is an empty string if
 * compression fails.
 */
#include "tests/support/TestPatch.h"

#include <zstd.h>

#include <memory>

#include "transfer/DeltaPatch.h"

namespace kivora::test {

std::string MakeTestPatch(const std::string& base, const std::string& target) {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog,
                           DeltaPatch::WindowLogLimit(static_cast<int64_t>(base.size()),
                                                      static_cast<int64_t>(target.size())));
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
    // zstd refers to the prefix without copying it and uses it for the next frame only, so `base`
    // must stay unchanged until compression ends.
    ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size());
    std::string patch(ZSTD_compressBound(target.size()), '\0');
    const size_t size =
        ZSTD_compress2(context.get(), patch.data(), patch.size(), target.data(), target.size());
    // Cuts the worst-case buffer to the bytes really written.
    patch.resize(ZSTD_isError(size) ? 0 : size);
    return patch;
}

}  // namespace kivora::test
