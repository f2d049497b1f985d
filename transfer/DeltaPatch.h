// DeltaPatch: applies a patch made by zstd's patch-from mode to the file the
// user has installed, producing the new file beside the download's
// destination. Nothing in the patch is trusted: the base's bytes are read
// once into memory and used as the decoder's reference prefix, the patch
// may be no larger than the file it makes and must be one zstd frame, the
// output can never pass the size the file must have, the decoder's window
// is capped at what the publishing tool uses for files of these sizes, and
// the result must have its size and SHA-256 before it takes the
// destination's name; that SHA-256 is taken from the result in memory on a
// second thread while the result is written. Memory: the base, the patch
// and the result, which stay within the base and the zstd window (at least
// twice the larger file).
//
// Threads: any (no shared state); Apply() blocks while it works.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

class LargeBuffer;

class DeltaPatch {
  public:
    // The largest base and result the updater patches (the publishing tool
    // makes no patch for larger files).
    static constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

    struct Job {
        std::string basePath;     // the installed file (a link is not followed)
        std::string patchPath;    // the downloaded patch
        std::string destination;  // where the new file goes
        int64_t resultSize = -1;
        std::string resultSha256;  // lower-case hex
    };

    // Empty when `destination` now holds the result; otherwise why not, in
    // words for the log, and `destination` is as before (a file that was
    // there is replaced only by a good result).
    static std::string Apply(const Job& job);

    // The decoder's window limit (a power of two) for these sizes: the same
    // rule the publishing tool follows.
    static int WindowLogLimit(int64_t baseSize, int64_t resultSize);

    // Test-only: with this variable set (to anything but empty) when a patch
    // is applied, the process ends with SIGKILL once part of the result is
    // written, standing in for a kill -9 or a power cut at that moment.
    static constexpr const char* kKillVariable = "KIVORA_TEST_KILL_DURING_PATCH";

  private:
    static void KillIfAsked();
    // Makes the result into `output`; empty when it holds, else why not.
    static std::string Make(const Job& job, const std::string& output);
    static bool ReadBase(const std::string& path, LargeBuffer& base);
    static std::string Decode(const LargeBuffer& base, const Job& job, LargeBuffer& result);
    static std::string WriteChecked(const LargeBuffer& result, const std::string& sha256,
                                    const std::string& output);
    static std::string Write(const LargeBuffer& result, const std::string& output);
};

}  // namespace kivora
