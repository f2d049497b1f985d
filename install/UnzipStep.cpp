/*
 * Unpacks an archive in two phases: a listing that turns entry names into target paths and sizes,
 * then an extraction driven by messages the step posts to itself. The space and backup estimates
 * and the backup itself work from the listing, so they cover only what has been listed. Both
 * phases share one archive handle and its current-entry position, which is why the extraction
 * starts again from the first entry. Open() reuses a handle that is still open and opens it again
 * after a close.
 */
#include "install/UnzipStep.h"

#include "core/Log.h"
#include "core/Messages.h"
#include "core/TransferWeight.h"
#include "install/TestCrashPoint.h"

namespace kivora {
namespace {

// The path an entry name gives below `folder`; empty for a name the
// extraction refuses (absolute, or with a ".." component).
std::string EntryPath(const std::string& folder, const std::string& name) {
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':')) {
        return {};
    }
    // Empty and "." components are dropped: folder "/opt/app" with name "a//./b.txt" gives
    // "/opt/app/a/b.txt".
    std::string path = folder;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            path += (path.empty() || path.back() != '/' ? "/" : "") + part;
        }
        start = end + 1;
    }
    return path;
}

}  // namespace

// The archive may not exist yet at this point; targets_ then stays empty, which BackUp() takes as
// the sign to try again.
CUnzipStep::CUnzipStep(FileAction action) : action_(std::move(action)) {
    if (Open()) {
        ListEntries();
    }
}

bool CUnzipStep::Open() {
    if (!open_) {
        open_ = unzipper_.OpenArchive(action_.location);
    }
    return open_;
}

void CUnzipStep::ListEntries() {
    entries_ = static_cast<size_t>(unzipper_.GetEntryCount());
    // The destination goes in first, so targets_ is never empty once a listing has run, even for
    // an archive without entries.
    targets_ = {action_.destination};
    files_.clear();
    int64_t bytes = 0;
    for (bool more = unzipper_.GoToFirstEntry(); more; more = unzipper_.GoToNextEntry()) {
        const std::string path = EntryPath(action_.destination, unzipper_.CurrentName());
        // A refused name adds no target, yet entries_ still counts it.
        if (path.empty()) {
            continue;
        }
        targets_.push_back(path);
        if (!unzipper_.CurrentIsFolder()) {
            files_.emplace_back(path, static_cast<int64_t>(unzipper_.CurrentSize()));
        }
        bytes += PathSize(path);
    }
    backupSteps_ = TransferWeight(bytes);
}

int64_t CUnzipStep::BackupCopyBytes() const {
    int64_t bytes = 0;
    for (const std::string& path : targets_) {
        bytes += CInstallTransaction::CopyBytes(path, CInstallTransaction::ChangeKind::kReplace);
    }
    return bytes;
}

void CUnzipStep::AddNewFiles(CSpaceNeeds& needs) const {
    for (const auto& [path, size] : files_) {
        needs.AddFile(path, size);
    }
}

bool CUnzipStep::BackUp(CInstallTransaction& transaction) {
    CLog::Instance().Write("BACKUP: start backup of folder " + action_.destination);
    if (targets_.empty() && Open()) {
        ListEntries();  // the archive was made by an earlier action
    }
    // Without a listing, the destination alone is saved.
    const std::vector<std::string> paths =
        targets_.empty() ? std::vector<std::string>{action_.destination} : targets_;
    return transaction.SavePaths(paths, CInstallTransaction::ChangeKind::kReplace) ||
           BackupFailed(transaction, action_.destination);
}

StepStatus CUnzipStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_UNZIP, Steps());
    if (!Open()) {
        CLog::Instance().Write("ERROR: cannot open archive " + action_.location);
        return Failed(ERROR_UNZIPFILE);
    }
    // Resetting both lets a repeated run start at the first entry with its progress at zero.
    first_ = true;
    extracted_ = 0;
    host.Thread().Post(TRANSFERSTEP_ID);
    return StepStatus::kWaiting;
}

StepStatus CUnzipStep::OnMessage(CStepHost& host, const Message& message) {
    return message.id == TRANSFERSTEP_ID ? ExtractNext(host) : StepStatus::kWaiting;
}

// One entry per message, so pause and quit are honoured between entries.
StepStatus CUnzipStep::ExtractNext(CStepHost& host) {
    const bool more = first_ ? unzipper_.GoToFirstEntry() : unzipper_.GoToNextEntry();
    first_ = false;
    // The end shows only on the message after the last entry: three entries report 1, 2 and 3, and
    // a fourth message closes the archive and finishes.
    if (!more) {
        unzipper_.CloseArchive();
        open_ = false;
        host.SetItemDone(Steps());
        return StepStatus::kDone;
    }
    // The token is held while the entry is written and released before the next message is posted,
    // so no change stays claimed between entries.
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    if (!unzipper_.ExtractCurrentEntry(action_.destination, false)) {
        CLog::Instance().Write("ERROR: unzip " + unzipper_.LastError());
        // Closing also drops the links and folder modes still waiting for the last entry.
        unzipper_.CloseArchive();
        open_ = false;
        return Failed(ERROR_UNZIPFILE);
    }
    token.reset();
    host.SetItemDone(static_cast<int64_t>(++extracted_));
    CTestCrashPoint::AfterEntry();
    host.Thread().Post(TRANSFERSTEP_ID);
    return StepStatus::kWaiting;
}

}  // namespace kivora
