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
    // Copies `source` in as the payload of `entry`; fails (nothing left
    // behind) when the bytes read are not the ones hashed before.
    bool StorePayload(const ReleaseEntry& entry, const std::string& source,
                      const std::function<void(uint64_t)>& written, std::string& error) const;
    // Writes `bytes` under a temporary name beside `name` and syncs it; the
    // caller renames it into place with Place().
    bool Stage(const std::string& name, const std::string& bytes, std::string& staged,
               std::string& error) const;
    bool Place(const std::string& staged, const std::string& name, std::string& error) const;
    // Makes everything written so far durable (the payloads before the
    // description that names them).
    bool Sync(std::string& error) const;

  private:
    std::string Temporary(const std::string& name) const;

    std::string root_;
};

}  // namespace kivora::publish
