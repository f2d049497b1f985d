#include "transfer/DeltaPatch.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "description/FileDigest.h"
#include "platform/File.h"
#include "platform/ProcessList.h"

namespace kivora {
namespace {

using DecodeContext = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

}  // namespace

int DeltaPatch::WindowLogLimit(int64_t baseSize, int64_t resultSize) {
    const uint64_t larger = static_cast<uint64_t>(std::max<int64_t>({baseSize, resultSize, 1}));
    const int log = static_cast<int>(std::bit_width(larger)) + 1;
    const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    return std::clamp(log, bounds.lowerBound, bounds.upperBound);
}

void DeltaPatch::KillIfAsked() {
    static const bool asked = [] {
        const char* text = std::getenv(kKillVariable);
        return text && *text;
    }();
    if (asked) {
        ProcessList::ForceEnd(ProcessList::CurrentPid());
    }
}

std::string DeltaPatch::Apply(const Job& job) {
    if (job.resultSize < 0 || job.resultSize > kMaxFileBytes) {
        return "the result would be larger than a patch may make";
    }
    const std::optional<std::string> base =
        File::ReadWholeFile(job.basePath, 0, static_cast<uint64_t>(kMaxFileBytes));
    if (!base) {
        return "the installed file cannot be read";
    }
    std::string output;
    File created = File::CreateTemporary(job.destination, output);
    if (!created.IsOpen()) {
        return "no file can be made beside " + job.destination;
    }
    created.Close();
    std::string why = Decode(*base, job, output);
    if (why.empty() && CFileDigest::Sha256(output) != job.resultSha256) {
        why = "the patched file does not have the SHA-256 of the new file";
    }
    if (why.empty() && !File::Rename(output, job.destination)) {
        why = "the patched file cannot be named " + job.destination;
    }
    if (!why.empty()) {
        File::Unlink(output);
    }
    return why;
}

// Streams the patch through the decoder into `output`, whose size is held
// to the announced one at every step.
std::string DeltaPatch::Decode(const std::string& base, const Job& job, const std::string& output) {
    DecodeContext context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!context ||
        ZSTD_isError(ZSTD_DCtx_setParameter(
            context.get(), ZSTD_d_windowLogMax,
            WindowLogLimit(static_cast<int64_t>(base.size()), job.resultSize))) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), base.data(), base.size()))) {
        return "the patch decoder cannot be set up";
    }
    File patch = File::Open(job.patchPath, File::kRead);
    File out = File::Open(output, File::kWrite | File::kTruncate);
    if (!patch.IsOpen() || !out.IsOpen()) {
        return "the patch or its result cannot be opened";
    }
    std::vector<char> in(ZSTD_DStreamInSize());
    std::vector<char> decoded(ZSTD_DStreamOutSize());
    int64_t written = 0;
    size_t pending = 1;  // the decoder's hint: 0 once a frame has ended
    for (;;) {
        const int64_t got = patch.Read(in.data(), in.size());
        if (got < 0) {
            return "the patch cannot be read";
        }
        if (got == 0) {
            break;
        }
        if (pending == 0) {
            return "the patch holds more than one frame";
        }
        ZSTD_inBuffer input{in.data(), static_cast<size_t>(got), 0};
        // A full output buffer may leave decoded bytes inside the decoder.
        ZSTD_outBuffer chunk{decoded.data(), decoded.size(), decoded.size()};
        while (input.pos < input.size || chunk.pos == chunk.size) {
            if (pending == 0) {
                if (input.pos < input.size) {
                    return "the patch holds more than one frame";
                }
                break;
            }
            chunk = ZSTD_outBuffer{decoded.data(), decoded.size(), 0};
            pending = ZSTD_decompressStream(context.get(), &chunk, &input);
            if (ZSTD_isError(pending)) {
                return std::string("the patch does not apply (") + ZSTD_getErrorName(pending) + ")";
            }
            written += static_cast<int64_t>(chunk.pos);
            if (written > job.resultSize) {
                return "the patch makes more than " + std::to_string(job.resultSize) + " bytes";
            }
            if (!out.WriteAll(std::string_view(decoded.data(), chunk.pos))) {
                return "the patched file cannot be written";
            }
            KillIfAsked();
        }
    }
    if (pending != 0) {
        return "the patch ends before its last block";
    }
    if (written != job.resultSize) {
        return "the patch makes " + std::to_string(written) + " bytes, not " +
               std::to_string(job.resultSize);
    }
    // Not synced, as a downloaded whole file is not: the install syncs the
    // file systems it wrote to before it commits.
    return out.Close() ? std::string() : "the patched file cannot be written";
}

}  // namespace kivora
