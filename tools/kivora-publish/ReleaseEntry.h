// ReleaseEntry: one entry of a release tree (a file, a link or a folder
// below the application folder), as the scan finds it in DIR and as the
// release index keeps it for every release published.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivora::publish {

struct ReleaseEntry {
    enum class Kind : char { kFile = 'f', kLink = 'l', kFolder = 'd' };

    std::string name;  // relative to the application folder, "/" between parts
    Kind kind = Kind::kFile;
    uint32_t mode = 0;        // permission bits; 0 for a link
    uint64_t size = 0;        // files only
    std::string sha256, md5;  // files only: lower-case hex
    std::string target;       // links only, as the link holds it

    // A patch to this file's bytes from earlier bytes of the same file,
    // stored as a payload of its own. Made for the release being published;
    // the index does not keep them.
    struct Delta {
        std::string base, sha256;  // SHA-256 of the earlier bytes and of the patch
        uint64_t size = 0;         // of the patch
    };
    std::vector<Delta> deltas;

    bool IsFileOrLink() const { return kind != Kind::kFolder; }
};

}  // namespace kivora::publish
