#include "description/AcceptedVersions.h"

#include <optional>
#include <sstream>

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
    const std::optional<std::string> bytes = File::ReadWholeFile(FilePath(), 0, kMaxStateBytes);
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
    const std::string folder = CPathResolver::StateFolder();
    return CPathResolver::CreateFolderTree(folder) && File::SetMode(folder, 0700) &&
           File::ReplaceAtomically(FilePath(), text, 0600);
}

}  // namespace kivora
