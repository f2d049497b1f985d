// FetchSize: what an update is going to fetch, as the check-version task
// finds it from the description and the installed files, so that the
// wizard and the background check can tell the user before anything is
// downloaded. A patch counts with its own size where the installed file is
// its base; every other download counts with its described size.
//
// Threads: written by the check-version task while no other task runs, read
// afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace kivora {

// The SHA-256 of an installed file as the check read it, with what tells
// that the file is still those bytes: a download that finds it with the
// same identity, size and modification time takes the hash instead of
// reading the file once more. (A file rewritten in place to the same size
// with its time put back would be taken for the old one; the patched
// result's SHA-256 check still catches that, and the whole file comes.)
struct InstalledHash {
    std::string location;
    std::string sha256;
    FileStatus status;

    bool StillHolds(const FileStatus& now) const {
        return now.type == status.type && now.size == status.size &&
               now.modified == status.modified && now.device == status.device &&
               now.inode == status.inode;
    }
};

struct FetchSize {
    int64_t bytes = 0;       // of the downloads whose size is known
    int downloads = 0;       // in all
    int patches = 0;         // downloads a patch stands in for
    int64_t patchBytes = 0;  // the part of `bytes` they take
    // Downloads whose description gives no size: `bytes` is then a lower
    // bound (the server would have to be asked).
    int unsized = 0;
    bool known = false;  // set once a check has counted
    // The installed files the check hashed, for the download to take up.
    std::vector<InstalledHash> hashes;
};

}  // namespace kivora
