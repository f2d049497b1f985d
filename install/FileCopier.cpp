/*
 * Copies a file in two calls: Open checks the source, prepares the target's folder and creates the
 * temporary file; Transfer fills it, gives it the source's attributes and renames it. source_,
 * out_ and temp_ carry the state between the two, and a non-empty temp_ names a file that Discard
 * still has to delete. Transfer does nothing unless Open returned Ready.
 */
#include "install/FileCopier.h"

#include <optional>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "platform/FileCopy.h"

namespace kivora {

FileCopier::~FileCopier() {
    Discard();
}

void FileCopier::Discard() {
    source_.Close();
    out_.Close();
    if (!temp_.empty()) {
        File::Unlink(temp_);
        temp_.clear();
    }
}

int64_t FileCopier::ErrorKind(Status status) {
    switch (status) {
        case Status::SourceMissing:
            return ERROR_FILENOTFOUND;
        case Status::FolderFailed:
            return ERROR_WRITEFILE;
        default:
            return ERROR_COPYFILE;
    }
}

FileCopier::Status FileCopier::Open(const std::string& source, const std::string& target,
                                    bool failIfExists, ModeRule rule) {
    Discard();
    target_ = target;
    rule_ = rule;
    error_ = {};
    // LinkStat looks at the link itself, so a link whose destination is gone still counts as an
    // existing target.
    if (failIfExists && File::LinkStat(target)) {
        return Status::Skipped;
    }
    const std::string folder = CPathResolver::FolderPart(target);
    bool folderOk = folder.empty() || folder == target || CPathResolver::CreateFolderTree(folder);
    // A folder failure is held back until the source has been looked at, so a missing source is
    // reported as SourceMissing even when both fail.
    if (!folderOk) {
        NoteError();
    }
    if (!File::Stat(source)) {
        NoteError();
        return Status::SourceMissing;
    }
    source_ = File::Open(source, File::kRead | File::kFollowLinks);
    const std::optional<FileStatus> status = source_.IsOpen() ? source_.Status() : std::nullopt;
    if (!status || status->type != FileType::kRegular) {
        NoteError();
        return Status::OpenFailed;
    }
    size_ = status->size;
    if (!folderOk) {
        return Status::FolderFailed;
    }
    out_ = File::CreateTemporary(target, temp_);
    if (!out_.IsOpen()) {
        NoteError();
        temp_.clear();
        return Status::OpenFailed;
    }
    return Status::Ready;
}

bool FileCopier::Transfer(const std::function<bool(int64_t, int64_t)>& progress) {
    if (!source_.IsOpen() || !out_.IsOpen()) {
        return false;
    }
    const FileCopy::Progress report = [&](int64_t done) {
        return !progress || progress(done, size_);
    };
    if (!FileCopy::CopyBytes(source_, out_, size_, report)) {
        // Taken before Discard, whose close and unlink calls could replace the last error.
        NoteError();
        Discard();
        return false;
    }
    // A target that cannot take the source's attributes is still a whole copy.
    constexpr uint32_t kOwnerWrite = 0200;
    // With kWritable a source of 0555 gives a target of 0755. Set before the rename, so the target
    // never shows the temporary file's own bits.
    FileCopy::CopyAttributes(source_, out_, rule_ == ModeRule::kWritable ? kOwnerWrite : 0);
    // The old target, read-only or not, is replaced by the rename and never
    // changed itself.
    const bool ok = out_.Close() && File::Rename(temp_, target_);
    if (ok) {
        // The temporary name no longer exists after the rename; clearing it leaves Discard nothing
        // to unlink.
        temp_.clear();
    } else {
        NoteError();
    }
    Discard();
    return ok;
}

}  // namespace kivora
