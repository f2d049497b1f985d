// ReleaseIndex: the small index kivora-publish keeps in OUT
// ("kivora-publish.index") to find the releases it published there. UTF-8
// text, one record per line, fields separated by tabs (names and targets
// hold neither tabs nor line breaks):
//
//   kivora-publish index 1
//   release <TAB> VERSION <TAB> PUBLISHED          one line per release, oldest first
//   f <TAB> mode <TAB> size <TAB> sha256 <TAB> md5 <TAB> name    its files,
//   l <TAB> target <TAB> name                                    links and
//   d <TAB> mode <TAB> name                                      folders
//
// Modes are octal. The entries after a "release" line are that release's
// tree. A folder without an index holds no releases.
//
// Threads: one object is used by one thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kivora-publish/ReleaseEntry.h"

namespace kivora::publish {

class ReleaseIndex {
  public:
    static constexpr const char* kFileName = "kivora-publish.index";

    struct Release {
        std::string version, published;
        std::vector<ReleaseEntry> entries;
    };

    // The index of the folder `out`; an empty index when there is none.
    // Nothing, with `error` set, when the file is there but unreadable.
    static std::optional<ReleaseIndex> Load(const std::string& out, std::string& error);

    const std::vector<Release>& Releases() const { return releases_; }
    // The highest version by the updater's comparison; empty without releases.
    std::string NewestVersion() const;
    void Add(Release release) { releases_.push_back(std::move(release)); }
    std::string Text() const;

  private:
    static std::optional<Release> ParseRelease(const std::string& line);
    static std::optional<ReleaseEntry> ParseEntry(const std::string& line);

    std::vector<Release> releases_;
};

}  // namespace kivora::publish
