// CTransferObject: what the HTTP, FTP and network transfer objects share.
//
// Each object is a worker thread. Open(), StartDownload(), Close() and the
// getters run on the caller's (task) thread; the copy runs on the object's own
// thread when TRANSFERSTEP_ID arrives and reports to the owner:
//   TRANSFERPROGRESS_ID (value 0..weight, weight) when the weighted value changes,
//   ERROR_ID (ERROR_COPYFILE) on a file or transfer error,
//   STEP_ID when the copy ended (completed, cancelled or failed).
// An open leaves an immutable Source that StartDownload hands to the copy, so
// a later Open() on the caller's thread never disturbs a copy in progress.
//
// Bounds (see TransferLimits): a body longer than the announced size, or
// than the caller's limit when none is announced, is the transfer error and
// its partial file is removed. So is the partial file of any other failed
// copy, unless a later run can continue it (resuming on, the source's size
// and time known, not after a full disk). A copy that completes with another size than
// announced is the transfer error; one that continued a partial file is then
// removed with its resume file, as is one whose MD5 differs from the one the
// caller expects. The local file is reached through CLocalTarget, so no link
// is followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"
#include "platform/WorkerThread.h"
#include "transfer/CancelEvent.h"
#include "transfer/LocalTarget.h"
#include "transfer/TransferLimits.h"

namespace kivora {

class CTransferObject : public WorkerThread {
  public:
    // What an open learned about its source. Derived objects extend it.
    struct Source {
        virtual ~Source() = default;
        std::string location;
        int64_t size = -1;     // bytes; -1 unknown
        int64_t modified = 0;  // seconds since the epoch; 0 unknown
    };

    // Caller's thread. Closes what is open, then opens `location`.
    virtual bool Open(const std::string& location, const std::string& userName,
                      const std::string& password) = 0;
    // Caller's thread. Prepares the local file (and the resume file) and
    // queues the copy on the object's thread.
    void StartDownload(const std::string& localPath, bool resume,
                       std::shared_ptr<CCancelEvent> cancel, const TransferLimits& limits = {});
    // Caller's thread. Forgets the current source (a running copy keeps its own).
    virtual void Close();

    int64_t GetSize() const;
    // Why the last Open() found no file it could copy (a TransferReason;
    // REASON_UNKNOWN when it did, or when nobody knows).
    int64_t OpenFailure() const { return openFailure_.load(); }
    std::string GetDate() const;
    std::string GetDateTime() const;

    // Copies this object has queued and finished (whatever their outcome),
    // for watchers: it is idle when both are equal.
    uint64_t CopiesQueued() const { return copiesQueued_.load(); }
    uint64_t CopiesEnded() const { return copiesEnded_.load(); }

    void SetServerTimeout(int milliseconds);
    int ServerTimeout() const;
    // A transfer that moves fewer than `bytes` in `seconds` ends (0 seconds:
    // no limit).
    struct LowSpeed {
        int bytes = 1024;
        int seconds = 60;
    };
    void SetLowSpeed(LowSpeed limit);
    LowSpeed LowSpeedLimit() const;

    // Size class of a byte count: 0, 10, 20, 30, 40 or 50.
    static int TransferWeight(int64_t size);
    // The weighted progress value of `count` bytes out of `size`.
    static int ProgressValue(int64_t count, int64_t size, int weight);

  protected:
    // Why a copy stopped taking data before its source ended.
    enum class Stop {
        kNone,
        kFileError,  // the local file could not be written
        kTooLong,    // more than the announced size (or the limit) came
        kKeptAll,    // the caller's keepAtMost bytes are there
    };
    // One prepared copy, owned by the object's thread once posted.
    struct CopyJob {
        std::shared_ptr<const Source> source;
        std::string localPath;
        CLocalTarget target;
        File file;                 // local file, positioned at its end
        int64_t resumeOffset = 0;  // bytes already present
        int64_t size = -1;         // announced total size; -1 unknown
        int64_t count = 0;         // bytes present now
        int weight = 0;
        int lastValue = 0;
        int64_t lastPermille = -1;
        int64_t reason = 0;  // TransferReason of a failure its copier knows
        bool resume = false;
        TransferLimits limits;
        Stop stop = Stop::kNone;
        std::shared_ptr<CCancelEvent> cancel;
    };

    void SetSource(std::shared_ptr<const Source> source) EXCLUDES(mutex_);
    void SetOpenFailure(int64_t reason) { openFailure_.store(reason); }
    std::shared_ptr<const Source> CurrentSource() const EXCLUDES(mutex_);

    // Object's thread: carries out the copy of `job` and posts its reports.
    virtual void Copy(CopyJob& job) = 0;
    // Caller's thread: StartDownload found nothing open.
    virtual void OnStartWithoutSource();

    // Helpers for Copy(), object's thread.
    // Writes what came, within the bounds; false when the copy must stop
    // taking data (job.stop says why).
    bool Append(CopyJob& job, const char* data, size_t length);
    void ReportProgress(CopyJob& job);
    // The server sends the whole file after all: empty the partial file and
    // store the source's current stamp. False on a file error.
    bool StartOver(CopyJob& job, int64_t modified);
    bool CancelRequested(CopyJob& job) const { return job.cancel && job.cancel->Consume(); }

    // What a body callback works on; a protocol adds what it needs.
    struct BodyContext {
        CTransferObject* owner = nullptr;
        CopyJob* job = nullptr;
        bool fileError = false;
        bool cancelled = false;
    };
    // The body callback of every network copy (libcurl's write function,
    // `context` a BodyContext): asks AcceptBody(), appends within the
    // bounds, reports progress and stops on a cancel. Object's thread.
    static size_t OnBody(char* data, size_t size, size_t count, void* context);
    // Before each block of a body: false refuses the body (ends the copy).
    virtual bool AcceptBody(BodyContext& context);
    void CloseLocal(CopyJob& job);
    // Ends a copy whose source has been read: `transferred` when the source
    // said it was complete. Checks the outcome against the bounds, removes a
    // file that must not stay, and posts ERROR_ID (on failure) and STEP_ID.
    void EndCopy(CopyJob& job, bool transferred, bool cancelled);

    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    bool PrepareLocalFile(CopyJob& job);
    // Whether the partial file of a failed copy is worth keeping for a
    // later run to continue.
    static bool IsResumablePrefix(const CopyJob& job);
    // Whether a completed copy is the file its source announced.
    bool IsComplete(CopyJob& job) const;

    std::atomic<uint64_t> copiesQueued_{0};
    std::atomic<uint64_t> copiesEnded_{0};
    std::atomic<int64_t> openFailure_{0};  // TransferReason of the last Open()
    mutable Mutex mutex_;
    std::shared_ptr<const Source> source_ GUARDED_BY(mutex_);
    std::deque<CopyJob> jobs_ GUARDED_BY(mutex_);
    int serverTimeout_ GUARDED_BY(mutex_) = 3000;
    LowSpeed lowSpeed_ GUARDED_BY(mutex_);
};

}  // namespace kivora
