/*
 * Opens the state folder, or a sub-folder of it, and hands the caller an open File or a closed
 * one. OpenSub() goes through Open() first, so both share its checks.
 */
#include "core/StateFolder.h"

#include <optional>

#include "core/Log.h"
#include "core/PathResolver.h"

namespace kivora {

// A link planted at the folder would send the records, and the tightening
// of the folder's mode, elsewhere.
File CStateFolder::Open(bool create) {
    std::string path = CPathResolver::StateFolder();
    // The path ends in a slash, and a trailing slash would make the system follow a link at the
    // folder itself.
    path.pop_back();
    const std::optional<FileStatus> status = File::LinkStat(path);
    // Absence is a normal answer for a reader, so nothing is logged.
    if (!status && !create) {
        return File();
    }
    if (create && !CPathResolver::CreateFolderTree(File::FolderOf(path))) {
        CLog::Instance().Write("ERROR: the state folder " + path +
                               " cannot be made: " + File::LastError().Text());
        return File();
    }
    // Runs for readers too; the earlier status only words the log line below.
    File folder = File::OpenPrivateFolder(path, File::ExistingFolder::kMakePrivate);
    if (!folder.IsOpen()) {
        CLog::Instance().Write(
            "ERROR: the state folder " + path + " is refused" +
            (status && status->type == FileType::kLink ? " (it is a link)" : "") + ": " +
            File::LastError().Text());
    }
    return folder;
}

File CStateFolder::OpenSub(const std::string& name, bool create) {
    File state = Open(create);
    if (!state.IsOpen()) {
        return File();
    }
    if (!create && !state.StatusAt(name)) {
        return File();
    }
    // Resolved from the open parent, not by full path again.
    File folder = state.OpenPrivateFolderAt(name, File::ExistingFolder::kMakePrivate);
    if (!folder.IsOpen()) {
        CLog::Instance().Write("ERROR: the state folder " + CPathResolver::StateFolder() + name +
                               " is refused: " + File::LastError().Text());
    }
    return folder;
}

}  // namespace kivora
