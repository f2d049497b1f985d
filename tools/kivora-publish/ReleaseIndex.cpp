/*
 * Reads and writes the text index that records the releases published in a folder. Load() checks
 * the header, then takes the lines in order: a release line opens a release, and the entry lines
 * after it go to the release opened last. Text() writes the same format back in full, so its field
 * order and that of ParseRelease() and ParseEntry() have to change together. Reading is strict,
 * and one malformed line rejects the whole index.
 */
#include "tools/kivora-publish/ReleaseIndex.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/VersionOrder.h"

namespace kivora::publish {
namespace {

constexpr const char* kHeader = "kivora-publish index 1";

// Empty fields are kept, and even an empty line gives one field, so callers may read the first
// without a check. For the last field `tab` is npos, and substr() cuts the oversized length at the
// end of the line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Without a leading zero: mode 0755 becomes "755", which ParseEntry() reads back in base 8.
std::string Octal(uint32_t mode) {
    std::ostringstream out;
    out << std::oct << mode;
    return out.str();
}

}  // namespace

std::optional<ReleaseIndex> ReleaseIndex::Load(const std::string& out, std::string& error) {
    ReleaseIndex index;
    const std::string path = out + "/" + kFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A folder that has had no release yet starts here, with an empty index.
        return index;
    }
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        error = path + " is not an index of kivora-publish";
        return std::nullopt;
    }
    while (std::getline(in, line)) {
        // The tab is part of the match. Entry lines start with a single letter and a tab, so the
        // two kinds cannot be confused.
        if (line.rfind("release\t", 0) == 0) {
            std::optional<Release> release = ParseRelease(line);
            if (!release) {
                error = path + " holds a release line it should not: " + line;
                return std::nullopt;
            }
            index.releases_.push_back(std::move(*release));
            continue;
        }
        std::optional<ReleaseEntry> entry = ParseEntry(line);
        // An entry ahead of the first release line has no release to belong to; the check also
        // keeps back() below off an empty list.
        if (!entry || index.releases_.empty()) {
            error = path + " holds a line it should not: " + line;
            return std::nullopt;
        }
        index.releases_.back().entries.push_back(std::move(*entry));
    }
    // The loop ends the same way at the end of the file and on a read error. Without this check a
    // list cut short would pass for a complete one.
    if (in.bad()) {
        error = path + " cannot be read";
        return std::nullopt;
    }
    return index;
}

std::optional<ReleaseIndex::Release> ReleaseIndex::ParseRelease(const std::string& line) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() != 3) {
        return std::nullopt;
    }
    Release release;
    release.version = fields[1];
    release.published = fields[2];
    return release;
}

// The letter and the number of fields must both fit. "f", "755", "1024", SHA-256, MD5 and
// "bin/app" give a file with mode 0755 and 1024 bytes; the same line without its MD5 is refused.
// An entry with an empty name is refused too.
std::optional<ReleaseEntry> ReleaseIndex::ParseEntry(const std::string& line) {
    const std::vector<std::string> f = Fields(line);
    ReleaseEntry entry;
    if (f[0] == "f" && f.size() == 6) {
        entry.kind = ReleaseEntry::Kind::kFile;
        entry.mode = static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 8));
        entry.size = std::strtoull(f[2].c_str(), nullptr, 10);
        entry.sha256 = f[3];
        entry.md5 = f[4];
        entry.name = f[5];
    } else if (f[0] == "l" && f.size() == 3) {
        entry.kind = ReleaseEntry::Kind::kLink;
        entry.target = f[1];
        entry.name = f[2];
    } else if (f[0] == "d" && f.size() == 3) {
        entry.kind = ReleaseEntry::Kind::kFolder;
        entry.mode = static_cast<uint32_t>(std::strtoul(f[1].c_str(), nullptr, 8));
        entry.name = f[2];
    } else {
        return std::nullopt;
    }
    return entry.name.empty() ? std::nullopt : std::optional<ReleaseEntry>(entry);
}

// Compares all releases instead of trusting the last line to be the highest. Of two that compare
// equal, the earlier one stays.
std::string ReleaseIndex::NewestVersion() const {
    std::string newest;
    for (const Release& release : releases_) {
        if (newest.empty() || CompareVersions(release.version, newest) == 1) {
            newest = release.version;
        }
    }
    return newest;
}

std::string ReleaseIndex::Text() const {
    std::string text = std::string(kHeader) + "\n";
    for (const Release& release : releases_) {
        text += "release\t" + release.version + "\t" + release.published + "\n";
        // Patches in `deltas` are not written, so entries that come back from Load() have none.
        for (const ReleaseEntry& e : release.entries) {
            switch (e.kind) {
                case ReleaseEntry::Kind::kFile:
                    text += "f\t" + Octal(e.mode) + "\t" + std::to_string(e.size) + "\t" +
                            e.sha256 + "\t" + e.md5 + "\t" + e.name + "\n";
                    break;
                case ReleaseEntry::Kind::kLink:
                    text += "l\t" + e.target + "\t" + e.name + "\n";
                    break;
                case ReleaseEntry::Kind::kFolder:
                    text += "d\t" + Octal(e.mode) + "\t" + e.name + "\n";
                    break;
            }
        }
    }
    return text;
}

}  // namespace kivora::publish
