#include "description/AcceptedVersions.h"

#include <optional>
#include <sstream>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "description/VersionCompare.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// Far more than any number of applications on one machine needs.
constexpr uint64_t kMaxStateBytes = uint64_t{1} << 20;

}  // namespace

std::string CAcceptedVersions::FilePath() {
    return CPathResolver::StateFolder() + kFileName;
}

std::map<std::string, std::string> CAcceptedVersions::Read() {
    std::map<std::string, std::string> versions;
    File folder = OpenStateFolder(false);
    if (!folder.IsOpen()) {
        return versions;
    }
    File file = folder.OpenAt(kFileName, File::kRead);
    const std::optional<std::string> bytes =
        file.IsOpen() ? file.ReadToEnd(kMaxStateBytes) : std::nullopt;
    std::istringstream lines(bytes.value_or(std::string()));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        std::optional<std::string> name = TextCodec::FromHex(line.substr(0, space));
        std::optional<std::string> version = TextCodec::FromHex(line.substr(space + 1));
        if (name && version) {
            versions[*name] = *version;
        }
    }
    return versions;
}

std::string CAcceptedVersions::Highest(const std::string& application) {
    const std::map<std::string, std::string> versions = Read();
    const auto it = versions.find(application);
    return it == versions.end() ? std::string(kUnknownVersion) : it->second;
}

bool CAcceptedVersions::Accept(const std::string& application, const std::string& version) {
    if (version.empty()) {
        return true;
    }
    std::map<std::string, std::string> versions = Read();
    const auto it = versions.find(application);
    if (it != versions.end() && CompareVersions(it->second, version) != 2) {
        return true;
    }
    versions[application] = version;
    std::string text;
    for (const auto& [name, accepted] : versions) {
        text += TextCodec::ToHex(name, false) + " " + TextCodec::ToHex(accepted, false) + "\n";
    }
    File folder = OpenStateFolder(true);
    std::string temporary;
    File file = folder.IsOpen() ? folder.CreateTemporaryAt(kFileName, temporary, 0600) : File();
    if (!file.IsOpen()) {
        return false;
    }
    if (!file.WriteAll(text) || !file.Sync() || !file.Close() ||
        !folder.RenameAt(temporary, kFileName)) {
        folder.UnlinkAt(temporary);
        return false;
    }
    folder.Sync();
    return true;
}

// The state folder, entered without following a link: a link planted there
// would send the record, and the tightening of the folder's mode, elsewhere.
File CAcceptedVersions::OpenStateFolder(bool create) {
    std::string path = CPathResolver::StateFolder();
    path.pop_back();
    const std::optional<FileStatus> status = File::LinkStat(path);
    if (!status && !create) {
        return File();
    }
    if (create && !CPathResolver::CreateFolderTree(File::FolderOf(path))) {
        CLog::Instance().Write("ERROR: the state folder " + path +
                               " cannot be made: " + File::LastError().Text());
        return File();
    }
    File folder = File::OpenPrivateFolder(path, File::ExistingFolder::kMakePrivate);
    if (!folder.IsOpen()) {
        CLog::Instance().Write(
            "ERROR: the state folder " + path + " is refused" +
            (status && status->type == FileType::kLink ? " (it is a link)" : "") + ": " +
            File::LastError().Text());
    }
    return folder;
}

}  // namespace kivora
