// PublishFolder: OUT, the folder a web server, FTP server or CDN serves at
// the base address. Payloads live in "payloads/" under their SHA-256; every
// file is written under a temporary name (".NAME.tmp-PID") and renamed into
// place once it is whole and synced, so a reader sees the old file or the
// new one, never part of one.
//
// Threads: one object is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/kivora-publish/ReleaseEntry.h"

namespace kivora::publish {

class PublishFolder {
  public:
    explicit PublishFolder(std::string root) : root_(std::move(root)) {}

    const std::string& Root() const { return root_; }
    std::string PathOf(const std::string& name) const { return root_ + "/" + name; }

    // Creates OUT and its payload folder.
    bool Prepare(std::string& error) const;
    // True when the payload of `entry` is there with its size.
    bool HasPayload(const ReleaseEntry& entry) const;
    // Copies `source` in as the payload of `entry` and gives the entry the
    // MD5 of the bytes copied; fails (nothing left behind) when they are not
    // the bytes hashed before.
    bool StorePayload(ReleaseEntry& entry, const std::string& source,
                      const std::function<void(uint64_t)>& written, std::string& error) const;
    // Writes `bytes` under a temporary name beside `name` and syncs it; the
    // caller renames it into place with Place().
    bool Stage(const std::string& name, const std::string& bytes, std::string& staged,
               std::string& error) const;
    bool Place(const std::string& staged, const std::string& name, std::string& error) const;
    // Makes the payloads stored so far durable (before the description that
    // names them): each one and its folder when they are few, else the whole
    // file system in one call (cheaper than thousands of file syncs, dearer
    // than a few while other files there are being written).
    bool Sync(std::string& error) const;

  private:
    static constexpr size_t kSyncEachUpTo = 256;

    std::string Temporary(const std::string& name) const;
    // Gives `staged` a modification time in a later second than `placed`'s.
    static void OutdateValidators(const std::string& staged, const std::string& placed);

    std::string root_;
    mutable std::vector<std::string> stored_;  // payloads written by this run
};

}  // namespace kivora::publish
