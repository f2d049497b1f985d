// FileHasher: the SHA-256 and MD5 of a file in one read, and the copy of a
// file that hashes what it writes (so a file that changes while it is being
// published is caught, not stored under the wrong name).
//
// Threads: any (no shared state).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivora::publish {

class FileHasher {
  public:
    struct Digests {
        std::string sha256, md5;  // lower-case hex
        uint64_t size = 0;
    };

    // Reads `path` (a link is never followed); nothing when it cannot be
    // read. Without `withMd5` the MD5 is left empty: SHA-256 alone is more
    // than twice as fast, and a file published before has its MD5 on record.
    static std::optional<Digests> Hash(const std::string& path, bool withMd5 = true);
    // Copies `path` into the new file `target` (created exclusively, mode
    // 0644, synced by the caller) and hashes the bytes copied. Nothing, and
    // no `target`, on failure. `written(bytes)` runs after every block.
    static std::optional<Digests> CopyHashed(const std::string& path, const std::string& target,
                                             const std::function<void(uint64_t)>& written);
};

}  // namespace kivora::publish
