#include "description/FileState.h"

#include <optional>
#include <vector>

#include "description/VersionCompare.h"
#include "platform/File.h"
#include "platform/FileTree.h"

namespace kivora {
namespace {

bool ModeMatches(const FileStatus& status, const std::optional<uint32_t>& mode) {
    return !mode || status.mode == *mode;
}

}  // namespace

bool CFileState::Matches(const CFileData& file) {
    const std::optional<FileStatus> status = File::LinkStat(file.location);
    const FileType type = status ? status->type : FileType::kOther;
    if (file.kind == "nofile") {
        return !status || type == FileType::kFolder;
    }
    if (file.kind == "nofolder") {
        // A folder that still holds something is left to the removals of
        // what it holds (they remove it once it is empty); what is left in
        // it then is the user's own, which keeps it.
        if (!status || type != FileType::kFolder) {
            return true;
        }
        const std::optional<std::vector<FolderEntry>> entries = FileTree::List(file.location);
        return !entries || !entries->empty();
    }
    if (!status) {
        return false;
    }
    if (file.kind == "file") {
        return type == FileType::kRegular && ModeMatches(*status, file.mode) &&
               GetLocalFileHash(file.location) == file.hash;
    }
    if (file.kind == "link") {
        return type == FileType::kLink && File::ReadLink(file.location) == file.target;
    }
    if (file.kind == "folder") {
        return type == FileType::kFolder && ModeMatches(*status, file.mode);
    }
    return false;
}

}  // namespace kivora
