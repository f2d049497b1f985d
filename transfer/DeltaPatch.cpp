#include "transfer/DeltaPatch.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>

#include "description/BytesDigest.h"
#include "platform/File.h"
#include "platform/LargeBuffer.h"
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
    std::string output;
    File created = File::CreateTemporary(job.destination, output);
    if (!created.IsOpen()) {
        return "no file can be made beside " + job.destination;
    }
    created.Close();
    std::string why = Make(job, output);
    if (why.empty() && !File::Rename(output, job.destination)) {
        why = "the patched file cannot be named " + job.destination;
    }
    if (!why.empty()) {
        File::Unlink(output);
    }
    return why;
}

// The base is let go as soon as the result is made, so the write and the
// hash run with the result alone in memory.
std::string DeltaPatch::Make(const Job& job, const std::string& output) {
    LargeBuffer result;
    {
        LargeBuffer base;
        if (!ReadBase(job.basePath, base)) {
            return "the installed file cannot be read";
        }
        if (std::string why = Decode(base, job, result); !why.empty()) {
            return why;
        }
    }
    return WriteChecked(result, job.resultSha256, output);
}

// The result's SHA-256 is taken from the bytes in memory on a second
// thread while the same bytes are written: the write and the hash overlap,
// and nothing is read back. What is checked is what was handed to the
// disk; a write that fails is refused on its own.
std::string DeltaPatch::WriteChecked(const LargeBuffer& result, const std::string& sha256,
                                     const std::string& output) {
    std::future<std::string> hash = std::async(std::launch::async, [&result] {
        return BytesDigest::Sha256(std::string_view(result.Data(), result.Size()));
    });
    const std::string written = Write(result, output);
    const std::string actual = hash.get();
    if (!written.empty()) {
        return written;
    }
    return actual == sha256 ? std::string()
                            : "the patched file does not have the SHA-256 of the new file";
}

// Read once into memory of its exact size; a file that is not as long as
// it said when opened is changing under us and is no base.
bool DeltaPatch::ReadBase(const std::string& path, LargeBuffer& base) {
    File file = File::Open(path, File::kRead | File::kNonBlocking);
    const std::optional<FileStatus> status = file.IsOpen() ? file.Status() : std::nullopt;
    if (!status || status->type != FileType::kRegular || status->size > kMaxFileBytes) {
        return false;
    }
    base = LargeBuffer(static_cast<size_t>(status->size));
    size_t got = 0;
    while (base.Valid() && got < base.Size()) {
        const int64_t n = file.Read(base.Data() + got, base.Size() - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    char beyond = 0;
    return base.Valid() && file.Read(&beyond, 1) == 0;
}

// Decodes in one call into a buffer of the announced size: zstd then copies
// the matches straight from the reference (through a streaming window it
// is many times slower). A frame that would make more bytes stops at the
// buffer's end; only one frame is taken (the reference holds for one).
std::string DeltaPatch::Decode(const LargeBuffer& base, const Job& job, LargeBuffer& result) {
    DecodeContext context(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!context ||
        ZSTD_isError(ZSTD_DCtx_setParameter(
            context.get(), ZSTD_d_windowLogMax,
            WindowLogLimit(static_cast<int64_t>(base.Size()), job.resultSize))) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), base.Data(), base.Size()))) {
        return "the patch decoder cannot be set up";
    }
    // A patch larger than the file it makes is no patch of ours.
    const std::optional<std::string> patch =
        File::ReadWholeFile(job.patchPath, 0, static_cast<uint64_t>(job.resultSize) + 64);
    if (!patch) {
        return "the patch cannot be read, or is larger than the file it makes";
    }
    const size_t frame = ZSTD_findFrameCompressedSize(patch->data(), patch->size());
    if (ZSTD_isError(frame) || frame != patch->size()) {
        return "the patch is not one whole frame";
    }
    result = LargeBuffer(static_cast<size_t>(job.resultSize));
    if (!result.Valid()) {
        return "no memory for the patched file";
    }
    const size_t made = ZSTD_decompressDCtx(context.get(), result.Data(), result.Size(),
                                            patch->data(), patch->size());
    if (ZSTD_isError(made)) {
        return std::string("the patch does not apply (") + ZSTD_getErrorName(made) + ")";
    }
    if (made != result.Size()) {
        return "the patch makes " + std::to_string(made) + " bytes, not " +
               std::to_string(job.resultSize);
    }
    return {};
}

// Not synced, as a downloaded whole file is not: the install syncs the file
// systems it wrote to before it commits.
std::string DeltaPatch::Write(const LargeBuffer& result, const std::string& output) {
    File out = File::Open(output, File::kWrite | File::kTruncate);
    if (!out.IsOpen()) {
        return "the patched file cannot be opened";
    }
    constexpr size_t kBlock = size_t{1} << 20;
    const std::string_view bytes(result.Data(), result.Size());
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        if (!out.WriteAll(bytes.substr(at, kBlock))) {
            return "the patched file cannot be written";
        }
        KillIfAsked();
    }
    return out.Close() ? std::string() : "the patched file cannot be written";
}

}  // namespace kivora
