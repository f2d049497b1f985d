/*
 * Puts an earlier version of the application back by replaying its saved restore information under
 * a journal. Run() picks the version folder, loads the information, and lets Start() open the
 * journal and set up three threads: the restore task, a receiver for its reports, and a waiter
 * that ends both in order. Wait() joins the waiter, takes over the receiver's result and abandons
 * the journal of a restore that did not complete. Only after a successful Wait() may
 * WriteResults() record the version and sections and commit.
 */
#include "process/RestoreRun.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <iostream>
#include <ostream>
#include <vector>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "description/InstalledSections.h"
#include "description/RestoreInfo.h"
#include "description/VersionCompare.h"
#include "install/InstallTransaction.h"
#include "install/Restore.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"
#include "platform/FileTree.h"
#include "platform/WorkerThread.h"

namespace kivora {
namespace {

// Receives the restore task's reports and hands them on.
class RestoreReceiver : public WorkerThread {
  public:
    explicit RestoreReceiver(CRestoreRun::Report report) : report_(std::move(report)) {}
    bool Completed() const { return completed_.load(); }
    int64_t FailedSteps() const { return failedSteps_.load(); }

  protected:
    // The completion message carries the number of failed steps in lParam. The count is stored
    // before the flag, so whoever sees completed_ set also sees the right count.
    void OnMessage(const Message& message) override {
        if (message.id == TASKCOMPLETE_ID) {
            failedSteps_.store(message.lParam);
            completed_.store(true);
        }
        if ((message.id == TOTALPROGRESS_ID || message.id == TASKCOMPLETE_ID) && report_) {
            report_(message);
        }
    }

  private:
    CRestoreRun::Report report_;
    // Stays false when the task ends without a completion message, which Wait() then reports as a
    // restore that did not complete.
    std::atomic<bool> completed_{false};
    std::atomic<int64_t> failedSteps_{0};
};

// The folder holding the per-version folders and the current version's
// folder name, from "<...>updater_temp_<name>/<version>/".
bool SplitUpdaterTemp(const std::string& updaterTempFolder, std::string& parent,
                      std::string& current) {
    // For "/tmp/updater_temp_App/2.1/" the trailing slash goes first, then the last slash splits
    // it into parent "/tmp/updater_temp_App/" and current "2.1". An empty path, or one without a
    // slash left, gives false.
    std::string folder = updaterTempFolder;
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const size_t slash = folder.rfind('/');
    if (folder.empty() || slash == std::string::npos) {
        return false;
    }
    parent = folder.substr(0, slash + 1);
    current = folder.substr(slash + 1);
    return true;
}

// Ascending version order; equal versions ("1.0" and "1.0.0") by name, so
// the order never depends on the file system.
bool OlderVersionFirst(const std::string& a, const std::string& b) {
    // A result of 2 means that a is the older one. For "1.0" and "1.0.0" the result is 0, and the
    // text comparison puts "1.0.0" last, so that one is picked.
    const int order = CompareVersions(a, b);
    return order == 0 ? a < b : order == 2;
}

}  // namespace

RestoreRunHooks& CRestoreRun::DefaultHooks() {
    static RestoreRunHooks hooks;
    return hooks;
}

CRestoreRun::CRestoreRun(RunState run) : CRestoreRun(run, DefaultHooks(), std::cout) {}

CRestoreRun::CRestoreRun(RunState run, std::ostream& out) : CRestoreRun(run, DefaultHooks(), out) {}

CRestoreRun::~CRestoreRun() {
    // Destroying a thread that is still joinable would terminate the program; Wait() also abandons
    // the journal if the restore failed.
    Wait();
}

CRestoreRun::CRestoreRun(RunState run, RestoreRunHooks hooks, std::ostream& out)
    : run_(run), hooks_(std::move(hooks)), out_(out) {
    // Filled in here so that WriteResults() can call the hook without checking it; calling an
    // empty function object would throw.
    if (!hooks_.saveSections) {
        hooks_.saveSections = [](const std::string& path, const SectionVersions& sections) {
            CInstalledSections::WriteSectionsFile(path, sections);
        };
    }
}

std::string CRestoreRun::FindRestoreVersion(const std::string& updaterTempFolder) {
    std::string parent;
    std::string current;
    std::vector<std::string> candidates;
    if (SplitUpdaterTemp(updaterTempFolder, parent, current)) {
        // A folder that cannot be listed counts as one without entries.
        for (const FolderEntry& entry :
             FileTree::List(parent).value_or(std::vector<FolderEntry>())) {
            const std::string& name = entry.name;
            // A link is not followed: it could lead anywhere.
            if (name.empty() || name[0] == '.' || name == current ||
                entry.type != FileType::kFolder) {
                continue;
            }
            candidates.push_back(name);
        }
    }
    if (candidates.empty()) {
        // Run() still builds a path from this version, and its file check decides whether there is
        // anything to restore.
        return kUnknownVersion;
    }
    std::sort(candidates.begin(), candidates.end(), OlderVersionFirst);
    return candidates.back();
}

std::string CRestoreRun::RestoreInfoPath(const std::string& updaterTempFolder,
                                         const std::string& version) {
    std::string parent;
    std::string current;
    if (!SplitUpdaterTemp(updaterTempFolder, parent, current)) {
        return {};
    }
    return parent + version + "/restoreinfo.xml";
}

int CRestoreRun::Run() {
    const CSettings& settings = run_.settings;
    const CLanguage& texts = CLanguage::Instance();
    const std::string& folder = run_.paths.UpdaterTempFolder();
    const std::string version = FindRestoreVersion(folder);
    const std::string path = RestoreInfoPath(folder, version);

    out_ << texts.GetText(IDS_RESTORE_TITLE) << std::endl;
    // Having nothing to restore is a normal result, so it is told apart from an unreadable file
    // before Load() is tried.
    if (!FileTree::IsRegularFile(path)) {
        out_ << "Nothing to restore: no earlier version of " << settings.AppName()
             << " has restore information"
             << (path.empty() ? std::string() : " (looked for " + path + ")") << "." << std::endl;
        return kExitOk;
    }
    out_ << CTextFormat::Text(IDS_RESTORE_EXPLANATION,
                              {settings.AppName(), settings.AppName(), version})
         << std::endl;
    CRestoreInfo& info = CRestoreInfo::Instance();
    if (!Load(path)) {
        out_ << "The restore information " << path << " cannot be read; nothing was changed."
             << std::endl;
        return kExitFailed;
    }
    // The output is used only by the receiving thread while the restore runs.
    Start(
        [this](const Message& message) {
            if (message.id == TOTALPROGRESS_ID) {
                out_ << CLanguage::Instance().GetText(IDS_RESTORE_PROGRESS) << ' ' << message.wParam
                     << "%" << std::endl;
            }
        },
        {});
    // Wait() has to come first, as it sets failedSteps_. Without failed steps, journaled_ tells
    // the two remaining causes apart: false means the restore task was never started.
    if (!Wait()) {
        if (failedSteps_ > 0) {
            out_ << CTextFormat::Text(IDS_RESTORE_FAILED_STEPS, {failedSteps_, settings.AppName()})
                 << std::endl;
            return kExitFailed;
        }
        out_ << "The restore did not run: "
             << (journaled_ ? settings.AppName() + " could not be closed"
                            : "its journal cannot be written (see the log)")
             << "; nothing was changed." << std::endl;
        return kExitFailed;
    }
    WriteResults(info.Version());
    out_ << CTextFormat::Text(IDS_RESTORE_DONE, {settings.AppName(), info.Version()}) << std::endl;
    return kExitOk;
}

bool CRestoreRun::Load(const std::string& path) {
    return CRestoreInfo::Instance().LoadRestoreInfo(path);
}

// Every path, value and file of ours the restore will change is saved first.
bool CRestoreRun::BeginJournal() {
    // WriteResults() changes these two files after the task has ended, so they must be in the
    // journal from the start.
    const std::vector<std::string> ownFiles = {CInstalledSections::SectionsFilePath(run_),
                                               CRunInfo::Instance().SettingsFile()};
    return CInstallTransaction::Instance().BeginRestore(run_, CRestoreInfo::Instance().Actions(),
                                                        ownFiles);
}

void CRestoreRun::Start(Report report, Ended ended) {
    journaled_ = BeginJournal();
    if (!journaled_) {
        // Even without a restore, `ended` is called from the waiter thread, so a caller handles
        // both outcomes alike. receiver_ stays null, which Wait() takes as not completed with no
        // failed steps.
        waiter_ = std::thread([ended = std::move(ended)] {
            if (ended) {
                ended(false);
            }
        });
        return;
    }
    // The receiver runs and is set as owner before the restore task starts, so that no early
    // report is lost.
    auto receiver = WorkerThread::Create<RestoreReceiver>(std::move(report));
    receiver->Start();
    auto restore = WorkerThread::Create<CRestore>(run_.settings);
    restore->SetOwner(receiver);
    restore->Start();
    restore->Post(COMMAND_ID, COMMAND_START);
    // Kept so that Wait() can still read the result after the receiver's thread has ended.
    receiver_ = receiver;
    // The closure shares ownership of both workers, so they live until it is done. `ended` runs on
    // this thread and must not call Wait(), which would join the thread from within itself.
    waiter_ = std::thread([restore, receiver, ended = std::move(ended)] {
        restore->WaitForever();
        restore->Join();
        // Every report was queued before the task ended; the quit comes after them.
        receiver->Quit();
        receiver->WaitForever();
        receiver->Join();
        if (ended) {
            ended(receiver->Completed() && receiver->FailedSteps() == 0);
        }
    });
}

bool CRestoreRun::Wait() {
    // A second call finds nothing to join and returns the stored result. A completion with 2
    // failed steps gives failedSteps_ 2 and completed_ false, and the journal is abandoned.
    if (waiter_.joinable()) {
        waiter_.join();
        const auto* receiver = static_cast<const RestoreReceiver*>(receiver_.get());
        failedSteps_ = receiver ? receiver->FailedSteps() : 0;
        completed_ = receiver && receiver->Completed() && failedSteps_ == 0;
        receiver_.reset();
        // Without journaled_ no journal was opened, so there is none to abandon.
        if (!completed_ && journaled_) {
            CInstallTransaction::Instance().AbandonRestore();
        }
    }
    return completed_;
}

void CRestoreRun::WriteResults(const std::string& version) {
    const CSettings& settings = run_.settings;
    // An unknown (empty) version leaves the recorded one as it is.
    if (settings.AppVersionFile().empty() && !version.empty()) {
        CSettings::WriteAppVersion(version, CRunInfo::Instance().SettingsFile());
    }
    hooks_.saveSections(CInstalledSections::SectionsFilePath(run_),
                        CRestoreInfo::Instance().Sections());
    // The commit comes last: until then, a run cut short while writing these files is still undone
    // by the next start.
    if (journaled_) {
        CInstallTransaction::Instance().Commit();
    }
}

}  // namespace kivora
