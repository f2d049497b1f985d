/*
 * Copies a folder tree from a list made beforehand. StartFolderCopy() walks the source on the
 * caller's thread and fills pairs_. The worker's OnMessage() then handles one pair per
 * TRANSFERSTEP_ID and posts itself the next, until next_ reaches the end of the list. Only files
 * count towards the progress; folders and links do not.
 */
#include "install/CopyFolder.h"

#include <optional>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/TransferWeight.h"
#include "install/FileCopier.h"
#include "platform/File.h"
#include "platform/FileTree.h"

namespace kivora {

void CCopyFolder::StartFolderCopy(const std::string& source, const std::string& target,
                                  bool failIfExists) {
    failIfExists_ = failIfExists;
    weight_ = TransferWeight(PathSize(source));
    filesCopied_ = 0;
    lastValue_ = 0;
    pairs_.clear();
    BuildPairs(source, target);
    next_ = 0;
    Post(TRANSFERSTEP_ID);
}

void CCopyFolder::BuildPairs(const std::string& source, const std::string& target) {
    auto strip = [](std::string p) {
        // Stops at one character, so "/" stays "/", while "/a/b//" becomes "/a/b".
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        return p;
    };
    const std::string from = strip(source);
    const std::string to = strip(target);
    const std::optional<FileStatus> status = File::LinkStat(from);
    if (!status || status->type != FileType::kFolder) {
        // The list stays empty, so the first message finds nothing to do and reports STEP_ID.
        return;
    }
    // The top folder is listed first, so the target folder is made even when the source is empty.
    pairs_.push_back({Kind::Folder, from, to});
    const std::string base = from == "/" ? from : from + "/";
    for (const FolderEntry& entry : FileTree::Walk(from)) {
        const std::string path = base + entry.name;
        const std::string dest = to + "/" + entry.name;
        // Entries of a type other than these three are left out of the list.
        if (entry.type == FileType::kLink) {
            pairs_.push_back({Kind::Link, path, dest});
        } else if (entry.type == FileType::kFolder) {
            pairs_.push_back({Kind::Folder, path, dest});
        } else if (entry.type == FileType::kRegular) {
            pairs_.push_back({Kind::File, path, dest});
            ++fileCount_;
        }
    }
}

void CCopyFolder::OnMessage(const Message& message) {
    if (message.id != TRANSFERSTEP_ID) {
        return;
    }
    if (next_ >= pairs_.size()) {
        PostToOwner(STEP_ID);
        Quit();
        return;
    }
    CopyPair(pairs_[next_++]);
    // A pause takes effect here, between two pairs; the transfer of a single file gets no callback
    // that could pause it.
    PausePoint();
    Post(TRANSFERSTEP_ID);
}

void CCopyFolder::CopyPair(const Pair& pair) {
    if (pair.kind == Kind::Folder) {
        CPathResolver::CreateFolderTree(pair.target);
        return;
    }
    if (pair.kind == Kind::Link) {
        const std::optional<std::string> link = File::ReadLink(pair.source);
        if (link) {
            if (failIfExists_ && File::LinkStat(pair.target)) {
                return;
            }
            // A symbolic link cannot be created over an existing name, so what stands there has to
            // go first.
            FileTree::Remove(pair.target);
            File::MakeLink(*link, pair.target);
        }
        return;
    }
    FileCopier copier;
    FileCopier::Status status = copier.Open(pair.source, pair.target, failIfExists_);
    if (status == FileCopier::Status::Ready && !copier.Transfer(nullptr)) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE, 0, pair.target);
    } else if (status != FileCopier::Status::Ready && status != FileCopier::Status::Skipped) {
        PostToOwner(ERROR_ID, FileCopier::ErrorKind(status), 0, pair.target);
    }
    // Skipped and failed files count too; otherwise the progress could not reach the full weight.
    ++filesCopied_;
    ReportProgress();
}

void CCopyFolder::ReportProgress() {
    if (fileCount_ == 0) {
        return;
    }
    // Whole-number division: 3 files with weight 50 give 16 (33 * 50 / 100), then 33 (66 * 50 /
    // 100), then 50.
    int value = static_cast<int>(filesCopied_ * 100 / fileCount_ * weight_ / 100);
    if (value != lastValue_) {
        lastValue_ = value;
        PostToOwner(TRANSFERPROGRESS_ID, value, weight_);
    }
}

}  // namespace kivora
