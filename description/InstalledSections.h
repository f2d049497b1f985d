// CInstalledSections: which version of each optional section of the
// application is installed, kept in the sections file
// "sections_<application name>.xml" in the updater folder. This class is the
// one place that knows the file's name, reads it and writes it.
//
// Names are recorded in lower case by SetInstalledVersion(); lookups lower-case
// the requested name and compare it exactly. Entries keep the order in which
// they were added; the store holds at most kCapacity of them.
//
// The file is the text CXmlDoc builds for
//   <?xml version="1.0" ?><SECTIONS>CRLF<SECTION name=".." version=".."/>CRLF..</SECTIONS>CRLF
// saved as UTF-8 without a byte-order mark (mode 0644). It is replaced
// atomically, so a failed write leaves the old file whole and a link in its
// place is replaced, not written through.
//
// Threads: one thread at a time (the engine or the check-for-updates
// process, which load it at their start); no locking.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "description/RunState.h"

namespace kivora {

// (section name, version) pairs in the order of the file.
using SectionVersions = std::vector<std::pair<std::string, std::string>>;

class CInstalledSections {
  public:
    static constexpr int kCapacity = 1024;

    static CInstalledSections& Instance();
    CInstalledSections() = default;

    // Appends the entries of a sections file as written there (no
    // lower-casing, nothing cleared first). A missing, unreadable or
    // malformed file adds nothing.
    void LoadSectionsFile(const std::string& path);
    // "0.0.0.0" when the name is not recorded.
    std::string GetInstalledVersion(const std::string& name) const;
    // Replaces the version of an existing entry or appends one; false when
    // the store is full.
    bool SetInstalledVersion(const std::string& name, const std::string& version);
    // Writes nothing when the store is empty; false when the file cannot be
    // written (callers may ignore it).
    bool SaveSectionsFile(const std::string& path) const;

    int Count() const { return static_cast<int>(entries_.size()); }
    const std::pair<std::string, std::string>& Entry(int i) const { return entries_.at(i); }
    const SectionVersions& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

    // The sections file of the run's application: the updater folder
    // followed by "sections_<name>.xml".
    static std::string SectionsFilePath(const RunState& run);
    // The entries of a sections file as written there (at most kCapacity);
    // a missing, unreadable or malformed file gives none.
    static SectionVersions ReadSectionsFile(const std::string& path);
    // Writes `entries` as the sections file; with none the file is removed
    // (no section is installed). False when that cannot be done.
    static bool WriteSectionsFile(const std::string& path, const SectionVersions& entries);

    // The text of a small state file as UTF-8: UTF-16LE after the mark FF FE,
    // otherwise 8-bit text read as UTF-8. A UTF-16 file without its mark
    // stops at its first zero byte; when that leaves fewer characters than
    // half the bytes minus 20, the text is taken as empty. A missing file
    // gives an empty text.
    static std::string ReadTextFile(const std::string& path);

  private:
    SectionVersions entries_;
};

}  // namespace kivora
