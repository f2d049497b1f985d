/*
 * Keeps, in one text file in the state folder, the last accepted version and publication string of
 * each application, plus one version for the updater. Read parses the file into a State and Write
 * replaces it whole. The accept methods read, compare and write back only when the stored entry
 * changes, while the query methods read the file afresh on each call, so no state is held in
 * memory between calls.
 */
#include "description/AcceptedVersions.h"

#include <optional>
#include <sstream>
#include <vector>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/StateFolder.h"
#include "description/VersionCompare.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// Far more than any number of applications on one machine needs.
constexpr uint64_t kMaxStateBytes = uint64_t{1} << 20;
// Takes the place of the hex name on the updater's line. Hex digits never include "-", so no
// application name can collide with it.
constexpr const char* kUpdaterMark = "-";

// The fields between single spaces (an empty name is an empty field).
std::vector<std::string> Fields(const std::string& line) {
    // "6162 31" gives two fields and " 31" gives an empty one and "31". An empty line still gives
    // one empty field, which Read drops for having too few.
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string::npos ? space : space - start));
        if (space == std::string::npos) {
            return fields;
        }
        start = space + 1;
    }
}

}  // namespace

std::string CAcceptedVersions::FilePath() {
    return CPathResolver::StateFolder() + kFileName;
}

// A folder or file that does not open yields an empty State, the same as nothing accepted yet.
// Lines that do not parse are skipped one by one, and a later line for the same name replaces an
// earlier one.
CAcceptedVersions::State CAcceptedVersions::Read() {
    State state;
    File folder = OpenStateFolder(false);
    if (!folder.IsOpen()) {
        return state;
    }
    File file = folder.OpenAt(kFileName, File::kRead);
    const std::optional<std::string> bytes =
        file.IsOpen() ? file.ReadToEnd(kMaxStateBytes) : std::nullopt;
    std::istringstream lines(bytes.value_or(std::string()));
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() < 2 || fields.size() > 3) {
            continue;
        }
        std::optional<std::string> version = TextCodec::FromHex(fields[1]);
        // A missing third field counts as an empty string, whereas one that fails to decode drops
        // the line.
        std::optional<std::string> published =
            fields.size() == 3 ? TextCodec::FromHex(fields[2]) : std::string();
        if (!version || !published) {
            continue;
        }
        if (fields[0] == kUpdaterMark) {
            state.updater = *version;
        } else if (std::optional<std::string> name = TextCodec::FromHex(fields[0])) {
            state.applications[*name] = Entry{*version, *published};
        }
    }
    return state;
}

bool CAcceptedVersions::Write(const State& state) {
    std::string text;
    // Application "ab" with version "1" and published "2" becomes "6162 31 32". Hex keeps spaces
    // and newlines in the values from breaking the line format.
    for (const auto& [name, entry] : state.applications) {
        text += TextCodec::ToHex(name, false) + " " + TextCodec::ToHex(entry.version, false);
        if (!entry.published.empty()) {
            text += " " + TextCodec::ToHex(entry.published, false);
        }
        text += "\n";
    }
    if (!state.updater.empty()) {
        text += std::string(kUpdaterMark) + " " + TextCodec::ToHex(state.updater, false) + "\n";
    }
    File folder = OpenStateFolder(true);
    std::string temporary;
    File file = folder.IsOpen() ? folder.CreateTemporaryAt(kFileName, temporary, 0600) : File();
    if (!file.IsOpen()) {
        return false;
    }
    // The new content is synced and closed before the rename, so the old file stays in place until
    // a complete one takes over.
    if (!file.WriteAll(text) || !file.Sync() || !file.Close() ||
        !folder.RenameAt(temporary, kFileName)) {
        folder.UnlinkAt(temporary);
        return false;
    }
    folder.Sync();
    return true;
}

File CAcceptedVersions::OpenStateFolder(bool create) {
    return CStateFolder::Open(create);
}

std::string CAcceptedVersions::Highest(const std::string& application) {
    return Last(application).version;
}

CAcceptedVersions::Entry CAcceptedVersions::Last(const std::string& application) {
    const State state = Read();
    const auto it = state.applications.find(application);
    return it == state.applications.end() ? Entry{kUnknownVersion, {}} : it->second;
}

bool CAcceptedVersions::IsOlder(const Entry& last, const std::string& version,
                                const std::string& published) {
    const int order = CompareVersions(last.version, version);
    // Order 1 means the stored version is higher. On equal versions the published strings are
    // compared as text, and an equal string is not older.
    return order == 1 || (order == 0 && published < last.published);
}

bool CAcceptedVersions::Accept(const std::string& application, const std::string& version,
                               const std::string& published) {
    if (version.empty()) {
        return true;
    }
    State state = Read();
    const auto it = state.applications.find(application);
    if (it != state.applications.end()) {
        const int order = CompareVersions(it->second.version, version);
        // Unlike IsOlder, equality counts here too: the same entry again needs no write. True
        // therefore means nothing failed, not that the version was stored.
        if (order == 1 || (order == 0 && published <= it->second.published)) {
            return true;
        }
    }
    state.applications[application] = Entry{version, published};
    return Write(state);
}

std::string CAcceptedVersions::HighestUpdater() {
    const std::string updater = Read().updater;
    return updater.empty() ? std::string(kUnknownVersion) : updater;
}

bool CAcceptedVersions::AcceptUpdater(const std::string& version) {
    State state = Read();
    if (version.empty() ||
        (!state.updater.empty() && CompareVersions(state.updater, version) != 2)) {
        return true;
    }
    state.updater = version;
    return Write(state);
}

}  // namespace kivora
