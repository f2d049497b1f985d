// CSpaceNeeds: the room an install run will take, volume by volume: the
// files its changes write and the backups it copies. New files count whole:
// the files they replace stay on the disk as backups until the run ends.
// Each file is counted in whole blocks, so many small files weigh what they
// take on the disk.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kivora {

class CSpaceNeeds {
  public:
    static constexpr int64_t kBlock = 4096;

    struct Shortfall {
        std::string folder;  // a folder on the volume
        int64_t needed = 0;
        int64_t free = 0;
    };

    static int64_t WholeBlocks(int64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

    // A file of `bytes` written at `path`, which need not exist yet (its
    // volume is the one of its nearest existing folder).
    void AddFile(const std::string& path, int64_t bytes);
    // Bytes taken on the volume of `folder`, counted as they are.
    void AddBytes(const std::string& folder, int64_t bytes);

    // The first volume whose free space does not hold what it needs plus
    // `margin`; nothing when every one does (or cannot be asked).
    std::optional<Shortfall> Check(int64_t margin) const;

  private:
    struct Volume {
        std::string folder;
        int64_t bytes = 0;
    };

    std::map<uint64_t, Volume> volumes_;
};

}  // namespace kivora
