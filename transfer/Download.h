// CDownload: the download task (TASK_DOWNLOAD). Collects the files of the update
// that need downloading (trying each download action's sources in order),
// checks that the temporary folder's volume has room, then downloads the
// files one after the other through CInternet, relaying progress.
//
// Reports to its owner (the engine), set with SetOwner() before SETOWNER_ID:
//   FILEPROGRESS_ID (percent, text = current name), TOTALPROGRESS_ID (percent
//   of all bytes), BYTEPROGRESS_ID (bytes done, bytes in all; once per
//   thousandth), TASKCOMPLETE_ID TASK_DOWNLOAD, ERROR_ID ERROR_NODISKSPACE
//   (lParam = bytes needed), ERROR_ID ERROR_FILENOTFOUND, ERROR_COPYFILE and
//   ERROR_FILECORRUPT (text = the file's name, text2 = the address tried last
//   with any credentials masked, lParam = the TransferReason when known).
// Handles COMMAND_ID COMMAND_START, COMMAND_PAUSE, COMMAND_RESUME, and
// COMMAND_FINISH / COMMAND_CANCEL (end); TRANSFERPROGRESS_ID, TRANSFERBYTES_ID,
// STEP_ID and ERROR_ID from the transfer objects.
// Each download may write at most its announced size; without one, at most
// the free space the disk check found and CONNECTION/MAXDOWNLOADSIZE. When a
// transfer fails (broken, too slow, too long), the download goes on with the
// action's next source that answers; the copy error is reported when none is
// left. The next source starts once the failed transfer has ended
// (TRANSFERSTEP_ID, posted to itself), so none of its reports is taken for
// the next one's.
// A download whose action names a sha256 must have it when its transfer
// ends; one that differs is removed and the download goes on with the
// action's next source, as after a failed transfer (a bad mirror must not
// hold back the bytes a good one has). When no source is left and any of
// them served wrong bytes, the task reports the corrupted-file error
// (ERROR_FILECORRUPT) and nothing is installed; with a description signing key in force, a download
// without one is refused before anything is fetched.
// A download that offers a patch against the file installed at its
// location (DeltaChoice) fetches the patch first, through the same sources,
// bounds and hash check, and applies it (DeltaPatch) to make the file at
// the download's destination. A patch that cannot be fetched or applied is
// never an error: the download goes on with the whole file. The byte
// progress counts what is actually fetched.
// Threads: everything runs on the task's own thread. Pausing holds this
// thread only (a running copy goes on and its reports queue up); an owner
// resumes it with Resume(), since a suspended thread takes no messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "description/RunState.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CInternet;
struct CFileData;
struct FileAction;

class CDownload : public WorkerThread {
  public:
    // Free bytes on the volume of a folder; -1 when it cannot be queried.
    using FreeSpaceQuery = std::function<int64_t(const std::string& folder)>;

    struct Patch;
    struct Entry {
        std::string name;                  // the file record's name
        std::string location;              // the file record's location
        std::string url;                   // the source that answered
        std::vector<std::string> mirrors;  // the sources after it, in order
        std::string destination;           // where the download goes
        // The file's MD5 when the download is the file itself (its name is
        // the file's) and the description gives one; a continued download
        // must end with it.
        std::string md5;
        // The SHA-256 the description names for the download; the file
        // must have it when its transfer ends.
        std::string sha256;
        int64_t size = -1;      // the description's size for the download; -1: none
        int64_t announced = 0;  // as the server announced it
        // Set while a patch stands in for the file: the fields above are
        // then the patch's download.
        std::shared_ptr<const Patch> patch;
    };
    struct Patch {
        Entry whole;       // the file's own download, taken up when the patch is not used
        std::string base;  // the installed file the patch applies to
        std::string resultSha256;
        int64_t resultSize = -1;
    };

    explicit CDownload(RunState run);
    // Tests replace the free-space query of the disk check.
    CDownload(RunState run, FreeSpaceQuery freeSpace);

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    void BeginDownloads();
    bool Collect();
    bool HasRoom();
    static bool SizeAgrees(int64_t described, int64_t announced, const std::string& source);
    void DownloadEntry(size_t index);
    void OnTransferProgress(int value, int weight);
    // The total counts bytes: files of very different sizes move the bar
    // as long as they take.
    void OnTransferBytes(int64_t count);
    void OnStep();
    // True when the file just downloaded has the SHA-256 its entry names
    // (or names none); a file that differs is removed with its resume file.
    bool HasExpectedHash();
    // With a signing key, every download must name its SHA-256.
    bool EveryEntryHashed();
    void OnTransferError();
    void TryNextMirror();
    // Leaves the current source once its transfer has ended; `wrongBytes`
    // when it was refused for what it served.
    void LeaveSource(bool wrongBytes);
    // The error when every source of the current download failed.
    int64_t NoSourceLeftError() const;
    void Fail(int64_t kind, int64_t lParam = 0);
    // Lets a patch stand in for the entry's file when one fits.
    void PlanPatch(const CFileData& file, const FileAction& action, Entry& entry);
    // The patch has arrived: applies it; false (after logging why) when the
    // file has to be fetched whole.
    bool ApplyPatch();
    // Leaves the patch for the file's own sources, after the transfer in
    // progress has ended.
    void FetchWhole(const std::string& reason);
    void Complete();

    FreeSpaceQuery freeSpace_;
    RunState run_;
    CInternet* internet_ = nullptr;
    std::vector<Entry> entries_;
    size_t current_ = 0;
    int64_t totalBytes_ = 0;
    int64_t freeBytes_ = -1;  // as the disk check found them
    int lastFilePercent_ = 0;
    int lastTotalPercent_ = 0;
    int64_t finishedBytes_ = 0;  // of the entries before the current one
    std::string address_;        // the source tried last
    int64_t reason_ = 0;         // why its transfer failed (TransferReason)
    int64_t lastBytePermille_ = -1;
    int64_t currentBytes_ = 0;  // of the current transfer, as last reported
    int64_t patchResults_ = 0;  // bytes the patched files will take in the temporary folder
    std::string currentName_;
    bool started_ = false;
    bool downloading_ = false;  // a transfer of this task may report
    bool switching_ = false;    // a failed transfer is ending; its reports are ignored
    bool drained_ = false;      // it has ended: what it posted is ahead in the queue
    bool finished_ = false;     // completion or an error was reported
    bool wrongBytes_ = false;   // a source of the current download served wrong bytes
};

}  // namespace kivora
