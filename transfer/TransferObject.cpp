#include "transfer/TransferObject.h"

#include "core/TransferWeight.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/Messages.h"
#include "transfer/ResumeFile.h"

namespace kivora {

void CTransferObject::StartDownload(const std::string& localPath, bool resume,
                                    std::shared_ptr<CCancelEvent> cancel) {
    CopyJob job;
    job.source = CurrentSource();
    if (!job.source) {
        OnStartWithoutSource();
        return;
    }
    job.localPath = localPath;
    job.resume = resume;
    job.cancel = std::move(cancel);
    job.size = job.source->size;
    if (!PrepareLocalFile(job)) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    if (!Post(TRANSFERSTEP_ID)) {
        // The object's thread has ended: nobody will run the copy.
        std::lock_guard lock(mutex_);
        CloseLocal(jobs_.back());
        jobs_.pop_back();
    }
}

bool CTransferObject::PrepareLocalFile(CopyJob& job) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path local(job.localPath);
    if (local.has_parent_path() && !fs::is_directory(local.parent_path(), ec)) {
        fs::create_directories(local.parent_path(), ec);
        if (ec) {
            return false;
        }
    }
    constexpr uint32_t kOwnerWrite = 0200;
    const std::optional<FileStatus> info = File::Stat(job.localPath);
    if (info && info->type == FileType::kRegular && !(info->mode & kOwnerWrite)) {
        // A read-only file from an earlier run must not block the download.
        File::SetMode(job.localPath, info->mode | kOwnerWrite);
    }
    const std::string stamp = CResumeFile::Stamp(job.source->modified);
    const std::string resumePath = CResumeFile::PathFor(job.localPath);
    uint32_t flags = File::kWrite | File::kCreate | File::kFollowLinks;
    bool continuing = job.resume && CResumeFile::Matches(job.localPath, stamp);
    if (job.resume && !continuing && !CResumeFile::Write(resumePath, stamp)) {
        return false;
    }
    if (!continuing) {
        flags |= File::kTruncate;
    }
    job.file = File::Open(job.localPath, flags, 0644);
    if (!job.file.IsOpen()) {
        return false;
    }
    const int64_t end = job.file.SeekToEnd();
    if (end < 0) {
        CloseLocal(job);
        return false;
    }
    job.resumeOffset = continuing ? end : 0;
    job.count = job.resumeOffset;
    if (job.size >= 0 && job.resumeOffset > job.size) {
        // Longer than the source: the partial file cannot be a prefix of it.
        return StartOver(job, job.source->modified);
    }
    return true;
}

void CTransferObject::OnMessage(const Message& message) {
    if (message.id != TRANSFERSTEP_ID) {
        return;
    }
    CopyJob job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
            return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job.lastValue = 0;
    job.weight = TransferWeight(job.size);
    Copy(job);
    CloseLocal(job);
    copiesEnded_.fetch_add(1);
}

int CTransferObject::ExitInstance() {
    Close();
    std::lock_guard lock(mutex_);
    for (CopyJob& job : jobs_) {
        CloseLocal(job);
    }
    jobs_.clear();
    return 0;
}

void CTransferObject::OnStartWithoutSource() {
    PostToOwner(ERROR_ID, ERROR_COPYFILE);
}

void CTransferObject::Close() {
    SetSource(nullptr);
}

void CTransferObject::SetSource(std::shared_ptr<const Source> source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

std::shared_ptr<const CTransferObject::Source> CTransferObject::CurrentSource() const {
    std::lock_guard lock(mutex_);
    return source_;
}

int64_t CTransferObject::GetSize() const {
    auto source = CurrentSource();
    return source ? source->size : -1;
}

std::string CTransferObject::GetDate() const {
    auto source = CurrentSource();
    return CResumeFile::DateText(source ? source->modified : 0);
}

std::string CTransferObject::GetDateTime() const {
    auto source = CurrentSource();
    return CResumeFile::DateTimeText(source ? source->modified : 0);
}

void CTransferObject::SetServerTimeout(int milliseconds) {
    std::lock_guard lock(mutex_);
    serverTimeout_ = milliseconds;
}

int CTransferObject::ServerTimeout() const {
    std::lock_guard lock(mutex_);
    return serverTimeout_;
}

int CTransferObject::TransferWeight(int64_t size) {
    return kivora::TransferWeight(size);
}

int CTransferObject::ProgressValue(int64_t count, int64_t size, int weight) {
    return TransferProgressValue(count, size, weight);
}

bool CTransferObject::Append(CopyJob& job, const char* data, size_t length) {
    if (!job.file.WriteAll({data, length})) {
        return false;
    }
    job.count += static_cast<int64_t>(length);
    return true;
}

void CTransferObject::ReportProgress(CopyJob& job) {
    int value = ProgressValue(job.count, job.size, job.weight);
    if (value != job.lastValue) {
        job.lastValue = value;
        PostToOwner(TRANSFERPROGRESS_ID, value, job.weight);
    }
}

bool CTransferObject::StartOver(CopyJob& job, int64_t modified) {
    if (!job.file.Truncate(0) || !job.file.SeekTo(0)) {
        return false;
    }
    job.resumeOffset = 0;
    job.count = 0;
    if (job.resume) {
        return CResumeFile::Write(CResumeFile::PathFor(job.localPath),
                                  CResumeFile::Stamp(modified));
    }
    return true;
}

void CTransferObject::CloseLocal(CopyJob& job) {
    job.file.Close();
}

}  // namespace kivora
