/*
 * Runs the download task as a state machine driven by messages. The start command plans the
 * entries, checks hashes and disk space, and starts the first transfer; after that the transfer's
 * own messages report progress, finish an entry or send the task to another source. One entry is
 * in transfer at a time, and current_ says which. An entry may stand for a patch instead of the
 * whole file; it then keeps the whole file's plan to fall back on. The flags switching_ and
 * finished_ decide which messages still count.
 */
#include "transfer/Download.h"

#include <algorithm>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/TaskControl.h"
#include "description/DescriptionSignature.h"
#include "description/FileDigest.h"
#include "description/UpdateFile.h"
#include "platform/DiskSpace.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/TextCodec.h"
#include "transfer/DeltaChoice.h"
#include "transfer/DeltaPatch.h"
#include "transfer/Internet.h"
#include "transfer/ProxyInfo.h"
#include "transfer/ResumeFile.h"
#include "transfer/TransferObject.h"

namespace kivora {
namespace {

// The text after the last "\" and then after the last "/".
std::string LastComponent(const std::string& path) {
    // Without a separator find_last_of() gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept. "a\b/c.txt" becomes "b/c.txt" and then "c.txt".
    std::string name = path.substr(path.find_last_of('\\') + 1);
    return name.substr(name.find_last_of('/') + 1);
}

// A patch is fetched beside the file it makes.
constexpr const char* kPatchSuffix = ".delta";

// Why a patch's transfer did not give the patch, for the log.
std::string PatchTransferFailure(int64_t reason) {
    switch (reason) {
        case REASON_HASH:
            return "the patch does not have its SHA-256";
        case REASON_TOOLONG:
            return "the server sent more than the patch's size";
        case REASON_SIZE:
            return "the patch does not have its announced size";
        case REASON_TIMEOUT:
            return "the patch could not be fetched: the server stopped answering or was too slow";
        case REASON_BROKEN:
            return "the patch could not be fetched: the transfer broke off";
        default:
            return "the patch could not be fetched (reason " + std::to_string(reason) + ")";
    }
}

std::string TemporaryFolder(const CPathResolver& paths) {
    std::string folder = paths.TempFolder();
    if (folder.empty()) {
        folder = FileTree::SystemTemporaryFolder();
    }
    return folder;
}

// A run that ran out of space removes the downloads it made, finished or
// not, so that the next run finds the room this one found.
void FreeDownloads(const std::vector<CDownload::Entry>& entries, size_t upTo) {
    // upTo is included, because the entry that was being transferred has left a partial file.
    // Entries after it were not started.
    for (size_t i = 0; i <= upTo && i < entries.size(); ++i) {
        File::Unlink(entries[i].destination);
        File::Unlink(CResumeFile::PathFor(entries[i].destination));
    }
    CLog::Instance().Write("CDownload: no space left; the downloads of this run are removed");
}

}  // namespace

CDownload::CDownload(RunState run) : CDownload(run, &DiskSpace::FreeBytes) {}

// The free-space query is a parameter, so a caller can supply its own answer in place of
// DiskSpace.
CDownload::CDownload(RunState run, FreeSpaceQuery freeSpace)
    : freeSpace_(std::move(freeSpace)), run_(run) {}

bool CDownload::InitInstance() {
    CLog::Instance().Write("CDownload::InitInstance");
    internet_ = &CInternet::Instance();
    // weak_from_this() gives an empty pointer unless a shared_ptr already owns the task, so this
    // cannot move into the constructor.
    internet_->SetOwner(weak_from_this());
    return true;
}

int CDownload::ExitInstance() {
    CLog::Instance().Write("CDownload::ExitInstance");
    // internet_ stays null when InitInstance() has not run.
    if (internet_) {
        internet_->CancelTransfer();
    }
    return 0;
}

// Transfer messages are taken only while a transfer is current. Those still queued from a source
// that was given up arrive while switching_ is set and are dropped; otherwise a late error or step
// would be charged to the next source.
void CDownload::OnMessage(const Message& message) {
    switch (message.id) {
        case COMMAND_ID:
            if (!CTaskControl::Handle(*this, message.wParam) && message.wParam == COMMAND_START) {
                BeginDownloads();
            }
            break;
        case TRANSFERSTEP_ID:
            if (switching_ && !finished_) {
                TryNextMirror();
            }
            break;
        case TRANSFERPROGRESS_ID:
            if (downloading_ && !finished_ && !switching_) {
                OnTransferProgress(static_cast<int>(message.wParam),
                                   static_cast<int>(message.lParam));
            }
            break;
        case TRANSFERBYTES_ID:
            if (downloading_ && !finished_ && !switching_) {
                OnTransferBytes(message.wParam);
            }
            break;
        case STEP_ID:
            if (downloading_ && !finished_ && !switching_) {
                OnStep();
            }
            break;
        case ERROR_ID:
            if (downloading_ && !finished_ && !switching_) {
                reason_ = message.lParam;
                OnTransferError();
            }
            break;
        default:
            break;
    }
}

void CDownload::BeginDownloads() {
    // A second start command does nothing, so the entries and byte totals of a running download
    // are not rebuilt under it.
    if (started_) {
        return;
    }
    started_ = true;
    if (!Collect()) {
        Fail(ERROR_FILENOTFOUND, reason_);
        return;
    }
    if (!EveryEntryHashed()) {
        Fail(ERROR_FILECORRUPT);
        return;
    }
    // Has to follow Collect(), which sums up the bytes that are compared with the free space.
    if (!HasRoom()) {
        Fail(ERROR_NODISKSPACE, totalBytes_);
        return;
    }
    // Nothing to fetch is a success: the owner still gets the closing progress and completion
    // messages.
    if (entries_.empty()) {
        currentName_.clear();
        Complete();
        return;
    }
    DownloadEntry(0);
}

bool CDownload::Collect() {
    entries_.clear();
    totalBytes_ = 0;
    finishedBytes_ = 0;
    const CUpdateFile& model = run_.model;
    for (int i = 0; i < model.FileCount(); ++i) {
        const CFileData& file = *model.File(i);
        if (!file.needsUpdate) {
            continue;
        }
        for (const FileAction& action : file.actions) {
            if (action.type != FileAction::kDownload) {
                continue;
            }
            currentName_ = file.name;
            int64_t size = -1;
            size_t chosen = 0;
            // Takes the first source that answers with an acceptable size. With sources A, B, C
            // where A does not answer and B agrees, B becomes the URL and C the only mirror; A is
            // not tried again.
            for (; chosen < action.sources.size(); ++chosen) {
                size = internet_->GetRemoteFileSize(action.sources[chosen]);
                if (size == -1) {
                    reason_ = internet_->LastOpenFailure(action.sources[chosen]);
                } else if (SizeAgrees(action.size, size, action.sources[chosen])) {
                    break;
                } else {
                    reason_ = REASON_SIZE;
                }
                // Forgets a size that was refused. Without this, a last source announcing the
                // wrong size would leave the loop with size set and pass for a found one.
                size = -1;
            }
            if (size == -1) {
                // The last source tried is the one the reason is about.
                address_ = action.sources.empty() ? std::string() : action.sources.back();
                return false;
            }
            std::string destination = action.destination;
            if (destination.empty()) {
                destination = run_.paths.UpdaterTempFolder() + LastComponent(file.name);
            }
            // file.hash belongs to the file at file.location, so it is handed on only when the
            // download has that same name. A package under another name gets an empty md5.
            const bool isTheFile = LastComponent(destination) == LastComponent(file.location);
            entries_.push_back(Entry{
                file.name, file.location, action.sources[chosen],
                std::vector<std::string>(action.sources.begin() + chosen + 1, action.sources.end()),
                destination, isTheFile ? TextCodec::ToLower(file.hash) : std::string(),
                action.sha256, action.size, size, nullptr});
            // Comes before the sum because it may swap the announced size for the patch's. For a
            // file of 50 MB with a patch of 2 MB, the total grows by 2 MB.
            PlanPatch(file, action, entries_.back());
            totalBytes_ += entries_.back().announced;
        }
    }
    return true;
}

// A source whose header request announces another size than the
// description is not the file described; the next source is tried.
bool CDownload::SizeAgrees(int64_t described, int64_t announced, const std::string& source) {
    // A negative size is an unknown one and contradicts nothing, so only two known sizes can
    // disagree.
    if (described < 0 || announced < 0 || described == announced) {
        return true;
    }
    CLog::Instance().Write("CDownload: " + source + " announces " + std::to_string(announced) +
                           " bytes where the description says " + std::to_string(described));
    return false;
}

bool CDownload::HasRoom() {
    freeBytes_ = freeSpace_ ? freeSpace_(TemporaryFolder(run_.paths)) : -1;
    // Needs room for the transfers and for the files the patches will make. With 30 MB to fetch
    // and 60 MB of patch results, 100 MB free is enough and exactly 90 MB is not. An unknown free
    // space, -1, counts as no room.
    return freeBytes_ >= 0 && freeBytes_ > totalBytes_ + patchResults_;
}

// Starts the transfer of one entry from its current URL. It serves both the next entry and the
// same entry on another mirror, so the reason and byte count of the previous attempt are reset
// here.
void CDownload::DownloadEntry(size_t index) {
    downloading_ = true;
    current_ = index;
    const Entry& entry = entries_[index];
    currentName_ = LastComponent(entry.name);
    address_ = entry.url;
    reason_ = REASON_UNKNOWN;
    currentBytes_ = 0;
    const bool resume = run_.model.resumeDownloads;
    TransferLimits limits;
    // For a transfer without an announced size the smaller of the free space and the configured
    // maximum is the limit. freeBytes_ cannot be negative here, because HasRoom() would have
    // refused the run, so the cast keeps its value.
    limits.unannounced =
        static_cast<uint64_t>(std::min<int64_t>(freeBytes_, run_.settings.MaxDownloadSize()));
    limits.resumedMd5 = entry.md5;
    limits.describedSize = entry.size;
    if (!internet_->DownloadFile(entry.url, entry.destination, resume, limits)) {
        // A patch only saves bytes, so failing to open its source does not fail the run.
        // FetchWhole() overwrites the element that entry refers to, hence the immediate return.
        if (entry.patch) {
            FetchWhole("the patch's source cannot be opened");
            return;
        }
        // The engine ends the task after it has seen this error.
        finished_ = true;
        PostToOwner(Message{ERROR_ID, ERROR_COPYFILE, internet_->LastOpenFailure(entry.url),
                            currentName_, CProxyInfo::Masked(address_)});
    }
}

void CDownload::OnTransferError() {
    LeaveSource(false);
}

void CDownload::LeaveSource(bool wrongBytes) {
    // Stays set across the mirrors of one entry. If A delivers wrong bytes and B then times out,
    // the final error is still ERROR_FILECORRUPT and not ERROR_COPYFILE.
    wrongBytes_ = wrongBytes_ || wrongBytes;
    // A patch uses up its own mirrors first; only then does the whole file take its place. An
    // entry without a patch fails at this point.
    if (entries_[current_].mirrors.empty() && entries_[current_].patch) {
        FetchWhole(PatchTransferFailure(reason_));
        return;
    }
    if (entries_[current_].mirrors.empty()) {
        Fail(NoSourceLeftError(), reason_);
        return;
    }
    switching_ = true;
    drained_ = false;
    // The switch is posted and not done here, because the failed transfer may still be running and
    // may have messages in the queue.
    Post(TRANSFERSTEP_ID);
}

int64_t CDownload::NoSourceLeftError() const {
    return wrongBytes_ ? ERROR_FILECORRUPT : ERROR_COPYFILE;
}

// Runs again (behind whatever is queued) until the failed transfer has
// ended, and once more so that everything it posted has been taken.
void CDownload::TryNextMirror() {
    Entry& entry = entries_[current_];
    const bool idle = internet_->IsIdle(entry.url);
    // Goes on only at the second idle pass in a row. The first sets drained_ and posts the step
    // again, behind whatever the ended transfer had queued; those messages are dropped while
    // switching_ is set. A pass that finds the transfer busy clears drained_ again.
    if (!idle || !drained_) {
        drained_ = idle;
        Post(TRANSFERSTEP_ID);
        return;
    }
    // Cleared before the next transfer starts, since OnMessage() would otherwise drop that
    // transfer's messages too.
    switching_ = false;
    while (!entry.mirrors.empty()) {
        // A copy, because the erase below destroys the element.
        const std::string next = entry.mirrors.front();
        entry.mirrors.erase(entry.mirrors.begin());
        const int64_t size = internet_->GetRemoteFileSize(next);
        if (size != -1 && SizeAgrees(entry.size, size, next)) {
            CLog::Instance().Write("CDownload: " + currentName_ + " failed at " + entry.url +
                                   ", going on with " + next);
            entry.url = next;
            entry.announced = size;
            DownloadEntry(current_);
            return;
        }
        // Remembers the refused mirror, so that the error after the loop names the last one tried.
        address_ = next;
        reason_ = size == -1 ? internet_->LastOpenFailure(next) : REASON_SIZE;
    }
    Fail(NoSourceLeftError(), reason_);  // the last source tried, and why it failed
}

void CDownload::OnTransferProgress(int value, int weight) {
    // A weight of zero counts as done and avoids the division. A value of 3 with a weight of 8
    // gives 37, and a message goes out only when the percentage changes.
    int filePercent = weight > 0 ? value * 100 / weight : 100;
    if (filePercent != lastFilePercent_) {
        PostToOwner(FILEPROGRESS_ID, filePercent, 0, currentName_);
    }
    lastFilePercent_ = filePercent;
}

void CDownload::OnTransferBytes(int64_t count) {
    // Held to the announced size, so a server that sends more cannot push the sum past this
    // entry's share.
    currentBytes_ = std::clamp<int64_t>(count, 0, entries_[current_].announced);
    const int64_t done = finishedBytes_ + currentBytes_;
    // Thousandths keep the number of byte messages low: one goes out only when this figure
    // changes. 1500 of 4000 bytes give 375, from which the total percentage below becomes 37.
    const int64_t permille = totalBytes_ > 0 ? done * 1000 / totalBytes_ : 1000;
    if (permille == lastBytePermille_) {
        return;
    }
    lastBytePermille_ = permille;
    PostToOwner(BYTEPROGRESS_ID, done, totalBytes_);
    const int totalPercent = static_cast<int>(permille / 10);
    if (totalPercent != lastTotalPercent_) {
        PostToOwner(TOTALPROGRESS_ID, totalPercent);
        lastTotalPercent_ = totalPercent;
    }
}

// Runs before the first transfer. A signature on the description vouches for a file's content only
// through the hash it names, so with a required signature a single entry without one stops the
// run. For a patch entry the hash meant is the patch's own.
bool CDownload::EveryEntryHashed() {
    if (!CDescriptionSignature::IsRequired(run_.settings.DescriptionSigningKey())) {
        return true;
    }
    for (const Entry& entry : entries_) {
        if (entry.sha256.empty()) {
            currentName_ = LastComponent(entry.name);
            address_ = entry.url;
            CLog::Instance().Write("ERROR: " + entry.url +
                                   " is refused: a signed update names no sha256 for it");
            return false;
        }
    }
    return true;
}

bool CDownload::HasExpectedHash() {
    const Entry& entry = entries_[current_];
    if (entry.sha256.empty()) {
        return true;
    }
    // A file that cannot be read gives an empty hash, which cannot equal the expected one, so it
    // is refused as well.
    const std::string actual = CFileDigest::Sha256(entry.destination);
    if (actual == entry.sha256) {
        return true;
    }
    CLog::Instance().Write("ERROR: " + entry.destination + " from " + entry.url +
                           " does not have the expected SHA-256 " + entry.sha256 + " (it has " +
                           (actual.empty() ? "none" : actual) + ")");
    // A resumed download must not build on bytes that are not the package's.
    File::Unlink(entry.destination);
    File::Unlink(CResumeFile::PathFor(entry.destination));
    return false;
}

// Finishes the current entry: the hash is checked first, then a patch is applied, and only then
// are the bytes counted and the next entry started. A patch is therefore never applied before its
// own check.
void CDownload::OnStep() {
    if (!HasExpectedHash()) {
        reason_ = REASON_HASH;
        LeaveSource(true);
        return;
    }
    // When this fails, FetchWhole() has already queued the switch to the whole file, so the entry
    // is neither counted nor left.
    if (entries_[current_].patch && !ApplyPatch()) {
        return;
    }
    finishedBytes_ += entries_[current_].announced;
    if (current_ + 1 < entries_.size()) {
        // The flag speaks of one entry only and must not colour the next one's error.
        wrongBytes_ = false;
        DownloadEntry(current_ + 1);
        return;
    }
    Complete();
}

// Turns the entry into a download of the patch when one fits. URL, mirrors, hash and size are all
// replaced, so the transfer, the hash check and the mirror switch treat the patch like any other
// download.
void CDownload::PlanPatch(const CFileData& file, const FileAction& action, Entry& entry) {
    std::optional<DeltaChoice::Choice> choice = DeltaChoice::Pick(
        file.name, action, file.location,
        [this](const std::string& location) { return internet_->GetRemoteFileSize(location); },
        run_.model.fetch.hashes);
    if (!choice) {
        return;
    }
    // The untouched entry is copied into whole before the lines below overwrite it; FetchWhole()
    // restores the download from this copy.
    auto patch = std::make_shared<Patch>(
        Patch{entry, file.location, choice->delta.result, choice->delta.resultSize});
    entry.url = choice->delta.sources.front();
    entry.mirrors.assign(choice->delta.sources.begin() + 1, choice->delta.sources.end());
    entry.destination = entry.destination + kPatchSuffix;
    // This hash describes the whole file and would be wrong for the patch.
    entry.md5.clear();
    entry.sha256 = choice->delta.sha256;
    entry.size = choice->delta.size;
    entry.announced = choice->announced;
    // The patched file is made beside the patch.
    patchResults_ += std::max<int64_t>(patch->whole.announced, 0);
    entry.patch = std::move(patch);
}

bool CDownload::ApplyPatch() {
    const Entry& entry = entries_[current_];
    const std::string why = DeltaPatch::Apply(
        DeltaPatch::Job{entry.patch->base, entry.destination, entry.patch->whole.destination,
                        entry.patch->resultSize, entry.patch->resultSha256});
    if (!why.empty()) {
        FetchWhole(why);
        return false;
    }
    CLog::Instance().Write("CDownload: " + entry.patch->whole.destination + " made from " +
                           entry.patch->base + " and the patch " + entry.url);
    File::Unlink(entry.destination);
    File::Unlink(CResumeFile::PathFor(entry.destination));
    // A partial download of the whole file from an earlier run is done with.
    File::Unlink(CResumeFile::PathFor(entry.patch->whole.destination));
    return true;
}

// The patch's own mirrors are used up, or it did not apply. What it fetched
// stays counted; the whole file is still to come. The transfer in progress
// (on the patch's object) has to end first: the switch goes through the
// file's sources as through a list of mirrors, starting with the one that
// answered when the download was planned.
void CDownload::FetchWhole(const std::string& reason) {
    Entry& entry = entries_[current_];
    DeltaChoice::NotUsed(entry.name, reason);
    File::Unlink(entry.destination);
    File::Unlink(CResumeFile::PathFor(entry.destination));
    // A copy, not a reference: assigning to entry below replaces its patch pointer, which may free
    // the object that holds whole.
    const Entry whole = entry.patch->whole;
    finishedBytes_ += currentBytes_;
    // Swaps the patch's share of the total for what it really fetched plus the whole file. With 10
    // MB finished, a total of 12, and 1 of the patch's 2 MB fetched, finished becomes 11 and the
    // total 12 + 1 - 2 + 50 = 61 for a file of 50 MB, leaving exactly those 50.
    totalBytes_ += currentBytes_ - entry.announced + whole.announced;
    currentBytes_ = 0;
    const std::string patchUrl = entry.url;
    // Also clears entry.patch, so a later failure of the whole file takes the normal error path
    // and cannot come back here.
    entry = whole;
    entry.mirrors.insert(entry.mirrors.begin(), entry.url);
    // TryNextMirror() asks whether the transfer at entry.url is idle, and the one to wait for is
    // the patch's. The file's own URL therefore waits at the head of the mirrors.
    entry.url = patchUrl;
    wrongBytes_ = false;
    switching_ = true;
    drained_ = false;
    Post(TRANSFERSTEP_ID);
}

void CDownload::Complete() {
    finished_ = true;
    PostToOwner(FILEPROGRESS_ID, 100, 0, currentName_);
    // Sends the full byte count only if the last progress message had not already reached 1000
    // thousandths.
    if (totalBytes_ > 0 && lastBytePermille_ != 1000) {
        PostToOwner(BYTEPROGRESS_ID, totalBytes_, totalBytes_);
    }
    PostToOwner(TOTALPROGRESS_ID, 100);
    PostToOwner(TASKCOMPLETE_ID, TASK_DOWNLOAD);
    Quit();
}

void CDownload::Fail(int64_t kind, int64_t lParam) {
    // Set first, so transfer messages that are still queued are ignored from here on.
    finished_ = true;
    if (lParam == REASON_DISKFULL) {
        FreeDownloads(entries_, current_);
    }
    // Lack of room concerns the run as a whole, so this message carries neither a file name nor an
    // address.
    if (kind == ERROR_NODISKSPACE) {
        PostToOwner(ERROR_ID, kind, lParam);
    } else {
        // The address names the server a user can ask; never its credentials.
        PostToOwner(Message{ERROR_ID, kind, lParam, currentName_, CProxyInfo::Masked(address_)});
    }
    Quit();
}

}  // namespace kivora
