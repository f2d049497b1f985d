// DeltaPatch: applies a patch made by zstd's patch-from mode to the file the
// user has installed, producing the new file beside the download's
// destination. Nothing in the patch is trusted: the base's bytes are read
// once into memory and used as the decoder's reference prefix, the output
// is streamed to a new file and stops as soon as it passes the size it must
// have, the decoder's window is capped at what the publishing tool uses for
// files of these sizes, and the result must have its size and SHA-256 before
// it takes the destination's name. Memory: the base, the zstd window and a
// few small buffers.
//
// Threads: any (no shared state); Apply() blocks while it works.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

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
    static std::string Decode(const std::string& base, const Job& job, const std::string& output);
};

}  // namespace kivora
