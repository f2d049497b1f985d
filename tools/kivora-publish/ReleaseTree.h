// ReleaseTree: the entries of DIR, the release as it must stand in the
// user's application folder. Scan() walks DIR without following any link and
// refuses what a description cannot carry or the updater cannot make: a
// device, FIFO or socket; a link that is absolute or leads out of DIR; a name
// (or link target) that is not UTF-8 or holds a character the description's
// values cannot hold; an empty DIR. HashFiles() then fills in every file's
// size and digests.
//
// Threads: one object is used by one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/kivora-publish/ReleaseEntry.h"

namespace kivora::publish {

class ReleaseTree {
  public:
    // Calls back with (files hashed, files in all) now and then.
    using Progress = std::function<void(size_t, size_t)>;

    // Entries sorted by name (as bytes), folders before what they hold.
    // Nothing, with `error` set, on a refusal.
    static std::optional<ReleaseTree> Scan(const std::string& dir, std::string& error);

    // Size and SHA-256 of every file (the MD5 comes with the payload's copy,
    // or from the releases before); false with `error` naming the file that
    // could not be read.
    bool HashFiles(const Progress& progress, std::string& error);

    const std::vector<ReleaseEntry>& Entries() const { return entries_; }
    std::vector<ReleaseEntry>& Entries() { return entries_; }
    const std::string& Root() const { return root_; }
    std::string PathOf(const ReleaseEntry& entry) const { return root_ + "/" + entry.name; }

    // The characters a name or link target may not hold: control characters
    // and those the description's element values cannot carry as written.
    static std::optional<std::string> UnfitName(const std::string& name);

  private:
    bool Walk(std::string& error);
    bool AddEntry(const std::string& name, std::string& error, std::vector<std::string>& folders);
    bool CheckLink(const std::string& name, const std::string& target, std::string& error) const;

    std::string root_;
    std::vector<ReleaseEntry> entries_;
};

}  // namespace kivora::publish
