// DescriptionWriter: the update description of a release, in the form the
// updater reads (UTF-16LE with its byte-order mark). Every entry of the
// release is one FILE checked by its "state": a user's folder that already
// holds an entry as the release has it neither downloads nor changes it.
// In document order the FILEs remove what earlier releases published and
// this one no longer has (files and links, then folders, deepest first),
// make the folders (parents first), place the files (a download of the
// payload named by its SHA-256, with the patches to it from earlier bytes
// of the file, and a copy with the file's mode) and make
// the links.
//
// Threads: any (no shared state).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kivora-publish/ReleaseEntry.h"

namespace kivora::publish {

class DescriptionWriter {
  public:
    struct Release {
        std::string appName, version, baseUrl;
        std::string published;               // "YYYY-MM-DDTHH:MM:SSZ"
        std::optional<std::string> expires;  // the same form
        std::optional<int> rollout;          // percentage of installations offered
        std::vector<ReleaseEntry> entries;   // sorted by name
        std::vector<ReleaseEntry> earlier;   // every entry of every earlier release
    };

    // The payload's address below the base address.
    static std::string PayloadPath(const std::string& sha256) { return "payloads/" + sha256; }
    // The description's bytes.
    static std::string Write(const Release& release);
    // The same as UTF-8 text (for reading and tests).
    static std::string Text(const Release& release);

  private:
    static std::string Removals(const Release& release);
    static std::string Folder(const ReleaseEntry& entry);
    static std::string File(const Release& release, const ReleaseEntry& entry, size_t number);
    static std::string Link(const ReleaseEntry& entry);
    static std::string Deltas(const Release& release, const ReleaseEntry& entry);
};

}  // namespace kivora::publish
