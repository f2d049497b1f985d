/*
 * Completes an installation: it creates shortcuts, writes the new version and the sections file,
 * saves restore information, commits the install transaction and finally restarts what closeMode
 * asks for. The transaction journal links these steps, since files changed before the commit are
 * saved in it first so that a rollback can bring them back. Restarting comes last, when the commit
 * and the file writes are behind it.
 */
#include "process/Finish.h"

#include <optional>

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "description/InstalledSections.h"
#include "description/RestoreInfo.h"
#include "description/UpdateFile.h"
#include "description/VersionCompare.h"
#include "install/InstallTransaction.h"
#include "install/ProcessControl.h"
#include "install/Registry.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"
#include "platform/AutostartOnce.h"
#include "platform/DesktopShortcut.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/ProcessLauncher.h"
#include "platform/SystemRestart.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// The closeMode values that Restart() acts on. With any other, such as 0 or 1, nothing is
// restarted.
constexpr int kCloseRestart = 2;
constexpr int kCloseRestartSystem = 3;
constexpr int kCloseRestartSystemApp = 4;

constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kRunOnceValue = "Updater application restart";

void Log(const std::string& line) {
    CLog::Instance().Write(line);
}

bool IsFile(const std::string& path) {
    // An empty path is not looked up and counts as no file; a directory is refused as well.
    const std::optional<FileStatus> status = path.empty() ? std::nullopt : File::Stat(path);
    return status && status->type == FileType::kRegular;
}

bool StartWithLauncher(const std::string& location, const std::string& workingFolder) {
    return ProcessLauncher::Start(location, "", false, workingFolder).started;
}

}  // namespace

// The constructor copies these hooks, so a change made here reaches only CFinish objects created
// afterwards.
FinishHooks& CFinish::DefaultHooks() {
    static FinishHooks hooks;
    return hooks;
}

CFinish::CFinish(RunState run) : CFinish(run, DefaultHooks()) {}

CFinish::CFinish(RunState run, FinishHooks hooks) : run_(run), hooks_(std::move(hooks)) {
    // RestartApplication() calls this hook without a test, and calling an empty std::function
    // throws. saveSections may stay empty because it is tested where it is used.
    if (!hooks_.startApplication) {
        hooks_.startApplication = StartWithLauncher;
    }
}

void CFinish::Run() {
    CreateShortcuts();
    // The file still holds the versions from before the update until the
    // store replaces it.
    const SectionVersions sectionsBefore =
        CInstalledSections::ReadSectionsFile(CInstalledSections::SectionsFilePath(run_));
    // Saved in the run's journal, the settings and sections files come back
    // with everything else if the run ends before its commit. A run that
    // cannot save them commits first, so that they never name a version
    // whose files a rollback took away.
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    // True only when a transaction is open and its journal could not take both files. With no open
    // transaction nothing is saved, and the normal order below applies.
    const bool commitFirst = transaction.IsOpen() && !SaveOwnFiles();
    if (commitFirst) {
        SaveRestoreInfo(sectionsBefore);
        transaction.Commit();
    }
    WriteNewVersion();
    SaveSections();
    // Restore information is written just before the commit on both paths, and exactly one of the
    // two blocks runs.
    if (!commitFirst) {
        SaveRestoreInfo(sectionsBefore);
        transaction.Commit();
    }
    Log("temporary update files deleted");
    Restart();
}

bool CFinish::SaveOwnFiles() {
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    const std::string settings = CRunInfo::Instance().SettingsFile();
    // The settings file is written through a link at its name.
    const std::string resolved = FileTree::Canonical(settings).value_or(settings);
    // An empty settings name has nothing to save and counts as success. If saving the settings
    // file fails, the sections file is not tried, as one failure already makes the run commit
    // first.
    return (settings.empty() || transaction.SaveOwnFile(resolved)) &&
           transaction.SaveOwnFile(CInstalledSections::SectionsFilePath(run_));
}

bool CFinish::CreateShortcut(const CShortcutData& shortcut) {
    ShortcutSpec entry;
    entry.target = shortcut.targetFile;
    entry.arguments = ProcessLauncher::SplitArguments(shortcut.parameters);
    entry.linkFile = shortcut.linkFile;
    entry.description = shortcut.description;
    // Zero and negative values both become 0.
    entry.showCommand = shortcut.showCommand > 0 ? shortcut.showCommand : 0;
    entry.workingDirectory = shortcut.workingDirectory;
    // The icon is set only as a pair. Index 0 is valid, while -1 leaves both icon fields at their
    // defaults even if a file is named.
    if (!shortcut.iconFile.empty() && shortcut.iconIndex >= 0) {
        entry.iconFile = shortcut.iconFile;
        entry.iconIndex = shortcut.iconIndex;
    }
    return DesktopShortcut::Create(entry);
}

void CFinish::CreateShortcuts() {
    const CUpdateFile& update = run_.model;
    if (!update.createShortcuts) {
        return;
    }
    CInstallTransaction& transaction = CInstallTransaction::Instance();
    for (int i = 0; i < update.ShortcutCount(); ++i) {
        const CShortcutData& shortcut = *update.Shortcut(i);
        Log("create shortcut " + shortcut.linkFile);
        // The link's path is saved before the link is made, so that a rollback can undo it.
        // Without an open transaction the shortcut is created with no such record.
        if (transaction.IsOpen() &&
            !transaction.SavePaths({shortcut.linkFile},
                                   CInstallTransaction::ChangeKind::kReplace)) {
            continue;  // not created: nothing could undo it
        }
        CreateShortcut(shortcut);
    }
}

void CFinish::WriteNewVersion() {
    const CSettings& settings = run_.settings;
    if (!settings.AppVersionFile().empty()) {
        return;  // the version comes from that file, which the update replaced
    }
    const std::string& version = run_.model.version;
    // Only a result of 1 leads to a write; for any other result the stored version stays as it is.
    if (CompareVersions(version, settings.AppVersion()) != 1) {
        return;
    }
    CSettings::WriteAppVersion(version, CRunInfo::Instance().SettingsFile());
    Log("new version (" + version + ") is updated in settings file");
}

void CFinish::SaveSections() {
    // Without this hook the sections file is left as it was.
    if (hooks_.saveSections) {
        hooks_.saveSections(CInstalledSections::SectionsFilePath(run_));
    }
    Log("written section file to sections_%name%.xml");
}

void CFinish::SaveRestoreInfo(const SectionVersions& sectionsBefore) {
    if (!run_.model.enableRollback) {
        return;
    }
    Log("rollback is enabled, save restore information to restoreinfo.xml");
    CRestoreInfo& info = CRestoreInfo::Instance();
    // Takes the sections as Run() read them before SaveSections(), because the file may hold the
    // new versions by now.
    info.BuildRestoreInfo(CRestoreActionList::Run(), run_.settings.AppVersion(), sectionsBefore);
    info.SaveRestoreInfo(run_.paths.UpdaterTempFolder() + "restoreinfo.xml");
}

void CFinish::Restart() {
    switch (run_.model.closeMode) {
        case kCloseRestart:
            RestartApplication();
            break;
        case kCloseRestartSystemApp:
            RestartSystemAndApplication();
            break;
        case kCloseRestartSystem:
            Log("restart system");
            RestartSystem();
            break;
        default:
            break;
    }
}

void CFinish::RestartApplication() {
    const std::string& location = run_.settings.AppLocation();
    Log("restart application (" + location + ")");
    // Only an application this run closed comes back, and never a second copy.
    if (!IsFile(location) || !CRunInfo::Instance().ApplicationClosed() ||
        CProcessControl::IsApplicationRunning(location)) {
        return;
    }
    // The working folder is the part before the last slash: "/opt/a/app" gives "/opt/a", "/app"
    // gives "/" rather than an empty string, and a name without a slash leaves it empty.
    const size_t slash = location.rfind('/');
    std::string folder;
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : location.substr(0, slash);
    }
    hooks_.startApplication(location, folder);
}

void CFinish::RestartSystemAndApplication() {
    const CSettings& settings = run_.settings;
    const std::string& location = settings.AppLocation();
    Log("restart system and run application (" + location + ") at next startup");
    CRegistry registry;
    // The value is written only if the key could be created. A failure does not stop the restart,
    // as the autostart entry does not depend on it.
    if (registry.CreateKey("HKEY_CURRENT_USER", kRunOnceKey)) {
        registry.WriteString(kRunOnceValue, location);
    }
    registry.CloseKey();
    // The registry value has no reader on this system; the autostart entry
    // is what starts the application after the restart.
    AutostartOnce::Add("kivora-updater-restart-" + settings.AppName(), location);
    // Comes after the autostart entry, which must exist before the system goes down.
    RestartSystem();
}

void CFinish::RestartSystem() {
    const CSettings& settings = run_.settings;
    const std::string& mode = settings.RunMode();
    // In these two modes the user is told about the restart before it is requested. In any other
    // mode the request is made without a message.
    if (mode == "full" || mode == "silent") {
        const CLanguage& texts = CLanguage::Instance();
        DialogService::Current().ShowInformation(MessageText{
            texts.GetText(IDS_INFORMATION_TITLE),
            texts.GetText(IDS_INFORMATION_RESTARTSYSTEM_TITLE),
            CTextFormat::Text(IDS_INFORMATION_RESTARTSYSTEM_EXPLANATION, {settings.AppName()}),
            texts.GetText(IDS_GENERAL_OK)});
    }
    SystemRestart::Current().Request();
}

}  // namespace kivora
