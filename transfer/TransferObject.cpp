/*
 * Runs downloads in two halves. StartDownload() checks the sizes, prepares the local file and
 * queues a job on the caller's thread; OnMessage() takes the oldest job on the object's thread and
 * runs the derived class's Copy(). Data reaches the file through Append(), and EndCopy() decides
 * what stays on disk and what the owner is told. Each job holds its own reference to the source,
 * so Close() or a new source does not disturb queued copies. mutex_ guards the queue, the source
 * and the transfer settings, but is not held while a copy runs.
 */
#include "transfer/TransferObject.h"

#include "core/TransferWeight.h"

#include <algorithm>
#include <optional>

#include "core/Log.h"
#include "core/Messages.h"
#include "description/VersionCompare.h"
#include "platform/File.h"
#include "platform/MutexLock.h"
#include "transfer/ResumeFile.h"

namespace kivora {

// Nothing is returned: a refusal reaches the owner as ERROR_ID alone, without the STEP_ID that
// EndCopy() posts.
void CTransferObject::StartDownload(const std::string& localPath, bool resume,
                                    std::shared_ptr<CCancelEvent> cancel,
                                    const TransferLimits& limits) {
    CopyJob job;
    job.source = CurrentSource();
    if (!job.source) {
        OnStartWithoutSource();
        return;
    }
    job.localPath = localPath;
    job.resume = resume;
    job.limits = limits;
    job.cancel = std::move(cancel);
    job.size = job.source->size;
    // A source of unknown size with a described size of 500 is held to exactly 500 bytes by
    // Append() and IsComplete(). A source announcing 400 is refused before the local file is
    // touched.
    if (limits.describedSize >= 0) {
        if (job.size >= 0 && job.size != limits.describedSize) {
            CLog::Instance().Write("ERROR: the source of " + localPath + " announces " +
                                   std::to_string(job.size) + " bytes where the description says " +
                                   std::to_string(limits.describedSize));
            PostToOwner(ERROR_ID, ERROR_COPYFILE);
            return;
        }
        job.size = limits.describedSize;
    }
    if (!PrepareLocalFile(job)) {
        CLog::Instance().Write("ERROR: cannot write the download " + localPath + " (" +
                               File::LastError().Text() + ")");
        PostToOwner(ERROR_ID, ERROR_COPYFILE);
        return;
    }
    {
        MutexLock lock(mutex_);
        // The job must be in the queue before the message is posted, or OnMessage() could find
        // nothing to run.
        jobs_.push_back(std::move(job));
    }
    // Counted before posting, because the copy may end before Post() returns and copiesEnded_
    // would then run ahead.
    copiesQueued_.fetch_add(1);
    if (!Post(TRANSFERSTEP_ID)) {
        // The object's thread has ended: nobody will run the copy.
        MutexLock lock(mutex_);
        CloseLocal(jobs_.back());
        jobs_.pop_back();
        copiesQueued_.fetch_sub(1);
    }
}

bool CTransferObject::PrepareLocalFile(CopyJob& job) {
    CLocalTarget& target = job.target;
    if (!target.Open(job.localPath)) {
        return false;
    }
    const std::optional<FileStatus> info = target.Status();
    if (info && info->type != FileType::kRegular) {
        return false;  // a link, folder or device where the download goes
    }
    // A read-only file from an earlier run must not block the download.
    if (info && !target.MakeWritable()) {
        return false;
    }
    const std::string stamp = CResumeFile::Stamp(job.source->modified);
    // The stamp is read only if the download itself exists; a resume file left alone permits
    // nothing. Without job.resume the resume file is neither read nor written here.
    const std::optional<std::string> stored =
        job.resume && info ? target.ReadResumeStamp() : std::nullopt;
    // Two sources without a known time have equal stamps but may differ in content, so the unknown
    // stamp never matches.
    const bool continuing = stored && *stored != CResumeFile::kUnknownStamp && *stored == stamp;
    if (job.resume && !continuing && !target.WriteResumeStamp(stamp)) {
        return false;
    }
    job.file = target.OpenForWriting(!continuing);
    if (!job.file.IsOpen()) {
        return false;
    }
    // The seek does two things: it places the next write behind the bytes already there and tells
    // how many there are.
    const int64_t end = job.file.SeekToEnd();
    if (end < 0) {
        CloseLocal(job);
        return false;
    }
    // With 300 bytes of 1000 present both values start at 300, so limits and progress count the
    // whole file and not just this run.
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
        MutexLock lock(mutex_);
        // A message can outlive its job, since ExitInstance() clears the queue.
        if (jobs_.empty()) {
            return;
        }
        // The job is moved out so that the lock can be released; a long copy would otherwise block
        // the getters and StartDownload().
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job.lastValue = 0;
    job.weight = TransferWeight(job.size);
    Copy(job);
    // Covers a Copy() that returns without EndCopy(); the copy is counted as ended only after its
    // file is closed.
    CloseLocal(job);
    copiesEnded_.fetch_add(1);
}

int CTransferObject::ExitInstance() {
    Close();
    MutexLock lock(mutex_);
    // Jobs that never ran get no message; their files are closed and stay on disk.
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
    MutexLock lock(mutex_);
    source_ = std::move(source);
}

std::shared_ptr<const CTransferObject::Source> CTransferObject::CurrentSource() const {
    MutexLock lock(mutex_);
    // The returned reference keeps the source alive after the lock is released, even if it is
    // replaced meanwhile.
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
    MutexLock lock(mutex_);
    serverTimeout_ = milliseconds;
}

int CTransferObject::ServerTimeout() const {
    MutexLock lock(mutex_);
    return serverTimeout_;
}

void CTransferObject::SetLowSpeed(LowSpeed limit) {
    MutexLock lock(mutex_);
    lowSpeed_ = limit;
}

CTransferObject::LowSpeed CTransferObject::LowSpeedLimit() const {
    MutexLock lock(mutex_);
    return lowSpeed_;
}

int CTransferObject::TransferWeight(int64_t size) {
    return kivora::TransferWeight(size);
}

int CTransferObject::ProgressValue(int64_t count, int64_t size, int weight) {
    return TransferProgressValue(count, size, weight);
}

// A libcurl write callback: any result other than the full length makes libcurl end the transfer.
// The cause is then found in job.stop or in body->cancelled.
size_t CTransferObject::OnBody(char* data, size_t size, size_t count, void* context) {
    auto* body = static_cast<BodyContext*>(context);
    CTransferObject& self = *body->owner;
    const size_t length = size * count;
    // AcceptBody() comes first, so a derived class can refuse an answer before any of it is
    // written.
    if (!self.AcceptBody(*body) || !self.Append(*body->job, data, length)) {
        return 0;
    }
    self.ReportProgress(*body->job);
    if (self.CancelRequested(*body->job)) {
        body->cancelled = true;
        return 0;
    }
    return length;
}

bool CTransferObject::AcceptBody(BodyContext&) {
    return true;
}

bool CTransferObject::Append(CopyJob& job, const char* data, size_t length) {
    const uint64_t present = static_cast<uint64_t>(job.count);
    const uint64_t bound = job.size >= 0 ? static_cast<uint64_t>(job.size) : job.limits.unannounced;
    const uint64_t keep = job.limits.keepAtMost;
    size_t take = length;
    // With 900 bytes present, 200 more arriving and a size of 1000, the block is refused whole as
    // too long. With keepAtMost at 950, 50 bytes are written and the transfer stops. If both
    // bounds are equal, too long wins.
    if (present + length > std::min(bound, keep)) {
        if (bound <= keep) {
            job.stop = Stop::kTooLong;
            return false;
        }
        job.stop = Stop::kKeptAll;
        // The inner minimum keeps the unsigned difference from wrapping when a continued file is
        // already longer than the limit; nothing is then taken.
        take = static_cast<size_t>(keep - std::min(keep, present));
    }
    if (!job.file.WriteAll({data, take})) {
        job.stop = Stop::kFileError;
        job.reason =
            File::LastError().kind == FileError::kNoSpace ? REASON_DISKFULL : REASON_WRITEFILE;
        return false;
    }
    job.count += static_cast<int64_t>(take);
    // After kKeptAll the bytes are written, yet false is returned so that the transfer ends.
    return job.stop == Stop::kNone;
}

void CTransferObject::ReportProgress(CopyJob& job) {
    int value = ProgressValue(job.count, job.size, job.weight);
    // Posting only on a change keeps small blocks from flooding the owner.
    if (value != job.lastValue) {
        job.lastValue = value;
        PostToOwner(TRANSFERPROGRESS_ID, value, job.weight);
    }
    if (job.size > 0) {
        // At a size of 1000000, counts of 2500 and 2999 both give 2, so one message is sent for
        // them. The test for a positive size also keeps the division from zero.
        const int64_t permille = std::min<int64_t>(job.count, job.size) * 1000 / job.size;
        if (permille != job.lastPermille) {
            job.lastPermille = permille;
            PostToOwner(TRANSFERBYTES_ID, job.count, job.size);
        }
    }
}

bool CTransferObject::StartOver(CopyJob& job, int64_t modified) {
    // Truncating does not move the write position; without the seek the next write would leave a
    // gap of zero bytes.
    if (!job.file.Truncate(0) || !job.file.SeekTo(0)) {
        return false;
    }
    job.resumeOffset = 0;
    job.count = 0;
    return !job.resume || job.target.WriteResumeStamp(CResumeFile::Stamp(modified));
}

void CTransferObject::CloseLocal(CopyJob& job) {
    job.file.Close();
}

bool CTransferObject::IsComplete(CopyJob& job) const {
    if (job.size >= 0 && job.count != job.size) {
        CLog::Instance().Write("ERROR: " + job.localPath + " has " + std::to_string(job.count) +
                               " bytes instead of " + std::to_string(job.size));
        return false;
    }
    const std::string& md5 = job.limits.resumedMd5;
    // The file is hashed by its path, so it has to be closed first, as EndCopy() does.
    if (job.resumeOffset > 0 && !md5.empty() && GetLocalFileHash(job.localPath) != md5) {
        CLog::Instance().Write("ERROR: the continued download " + job.localPath +
                               " does not have the expected MD5");
        return false;
    }
    return true;
}

// A later run continues a partial file only with the resume stamp of a
// source that tells its modification time and size; any other partial file
// would only hold the space. After a full disk nothing stays: the next run
// needs that room first.
bool CTransferObject::IsResumablePrefix(const CopyJob& job) {
    // A count equal to the size is accepted: if only setting the times failed after the last byte,
    // the file stays and the next run has nothing left to read.
    return job.resume && job.reason != REASON_DISKFULL && job.source->modified != 0 &&
           job.size >= 0 && job.count <= job.size;
}

void CTransferObject::EndCopy(CopyJob& job, bool transferred, bool cancelled) {
    CloseLocal(job);
    bool failed = false;
    // Tested first, because a refused block also makes the transfer look broken or cancelled, and
    // a file that is too long must not stay in either case.
    if (job.stop == Stop::kTooLong) {
        const std::string allowed =
            job.size >= 0 ? "its announced " + std::to_string(job.size)
                          : "the " + std::to_string(job.limits.unannounced) + " allowed";
        CLog::Instance().Write("ERROR: " + job.localPath + " is longer than " + allowed + " bytes");
        job.target.Remove();
        failed = true;
        job.reason = REASON_TOOLONG;
    } else if (cancelled) {
        // The partial file and its resume file stay for a later run.
    } else if (job.stop == Stop::kFileError || !transferred) {
        failed = true;
        // A more precise reason set by Append(), such as REASON_DISKFULL, is kept.
        if (job.reason == REASON_UNKNOWN) {
            job.reason = job.stop == Stop::kFileError ? REASON_WRITEFILE : REASON_BROKEN;
        }
        if (!IsResumablePrefix(job)) {
            CLog::Instance().Write("CTransferObject: the partial download " + job.localPath + " (" +
                                   std::to_string(job.count) +
                                   " bytes) cannot be continued; removed");
            job.target.Remove();
        }
    } else if (job.stop != Stop::kKeptAll && !IsComplete(job)) {
        // The source said it was complete: a file that is not its source's
        // is never kept, continued or not; the next run starts over.
        job.target.Remove();
        failed = true;
        job.reason = REASON_SIZE;
    }
    if (failed) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE, job.reason);
    }
    // Posted for success, failure and cancellation alike, and after the error, so the owner knows
    // of a failure before it moves on.
    PostToOwner(STEP_ID);
}

}  // namespace kivora
