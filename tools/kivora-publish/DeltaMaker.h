// DeltaMaker: the patch that turns a file's earlier bytes into its new ones,
// made by zstd's patch-from mode: the earlier bytes are the reference prefix,
// long-distance matching finds what moved far, and the window spans the
// reference so every part of it can be matched. The updater applies the
// patch with the same reference (transfer/DeltaPatch).
//
// Threads: any (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivora::publish {

class DeltaMaker {
  public:
    // Larger files ship whole: their patches would need a window, and the
    // updater a base in memory, beyond what a user's machine should spend.
    static constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

    // The patch from `base` to `target` when it is smaller than half of
    // `target` (a patch barely smaller than the file is not worth the
    // risk of a failed apply); nothing when it is not, or cannot be made.
    static std::optional<std::string> Make(const std::string& base, const std::string& target);

    // The window (as a power of two) a patch between files of these sizes
    // uses; the updater allows the same and no more.
    static int WindowLog(uint64_t baseSize, uint64_t targetSize);

    // The patch's name in the payload store: its SHA-256 (lower-case hex);
    // empty when it cannot be computed.
    static std::string Sha256(const std::string& bytes);

  private:
    static constexpr int kLevel = 3;
};

}  // namespace kivora::publish
