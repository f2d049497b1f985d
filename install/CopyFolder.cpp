#include "install/CopyFolder.h"

#include <filesystem>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/TransferWeight.h"
#include "install/FileCopier.h"

namespace kivora {
namespace fs = std::filesystem;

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
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        return p;
    };
    const fs::path from = strip(source);
    const std::string to = strip(target);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec))) {
        return;
    }
    pairs_.push_back({Kind::Folder, from.string(), to});
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(from).string();
        const std::string dest = to + "/" + relative;
        fs::file_status status = it->symlink_status(ec);
        if (fs::is_symlink(status)) {
            pairs_.push_back({Kind::Link, it->path().string(), dest});
        } else if (fs::is_directory(status)) {
            pairs_.push_back({Kind::Folder, it->path().string(), dest});
        } else if (fs::is_regular_file(status)) {
            pairs_.push_back({Kind::File, it->path().string(), dest});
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
    PausePoint();
    Post(TRANSFERSTEP_ID);
}

void CCopyFolder::CopyPair(const Pair& pair) {
    if (pair.kind == Kind::Folder) {
        CPathResolver::CreateFolderTree(pair.target);
        return;
    }
    if (pair.kind == Kind::Link) {
        std::error_code ec;
        fs::path link = fs::read_symlink(pair.source, ec);
        if (!ec) {
            if (failIfExists_ && fs::exists(fs::symlink_status(pair.target, ec))) {
                return;
            }
            fs::remove(pair.target, ec);
            fs::create_symlink(link, pair.target, ec);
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
    ++filesCopied_;
    ReportProgress();
}

void CCopyFolder::ReportProgress() {
    if (fileCount_ == 0) {
        return;
    }
    int value = static_cast<int>(filesCopied_ * 100 / fileCount_ * weight_ / 100);
    if (value != lastValue_) {
        lastValue_ = value;
        PostToOwner(TRANSFERPROGRESS_ID, value, weight_);
    }
}

}  // namespace kivora
