#include "app/UpdaterApp.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "BuildConfig.h"
#include "app/CommandLine.h"
#include "app/ElapsedTime.h"
#include "app/ParameterExceptions.h"
#include "app/ServiceRegistry.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/LogReader.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "core/UiBackend.h"
#include "core/UiHost.h"
#include "description/RunState.h"
#include "description/UpdateFile.h"
#include "install/InstallRecovery.h"
#include "install/SelfUpdatePlacement.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"
#include "lang/TextId.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/NamedMutex.h"
#include "platform/UserSession.h"
#include "process/CheckForUpdatesProcess.h"
#include "process/RestoreRun.h"
#include "process/UpdateProcess.h"
#include "transfer/CurlLibrary.h"
#include "transfer/FetchEstimate.h"

namespace kivora {
namespace {

constexpr const char* kSettingsFileName = "KivoraUpdate.ini";
constexpr const char* kLogFileName = "UpdaterLog.Log";

// A command-line error: the four parser exceptions and the unknown mode.
class UnknownModeError : public std::exception {
  public:
    explicit UnknownModeError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

bool IsParameterError(const std::exception& e) {
    return dynamic_cast<const DoubleParametersException*>(&e) ||
           dynamic_cast<const UnknownParameterException*>(&e) ||
           dynamic_cast<const ValueExpectedException*>(&e) ||
           dynamic_cast<const WrongTypeException*>(&e) || dynamic_cast<const UnknownModeError*>(&e);
}

}  // namespace

CUpdaterApp::CUpdaterApp(int argc, const char* const* argv)
    : commandLine_(CCommandLine::Join(argc, argv)) {}

CUpdaterApp::CUpdaterApp(std::string commandLine) : commandLine_(std::move(commandLine)) {}

CUpdaterApp::~CUpdaterApp() = default;

int CUpdaterApp::Run() {
    exitCode_ = 0;
    try {
        InitInstance();
    } catch (const std::exception& e) {
        if (IsParameterError(e)) {
            ShowParameterError(e.what());
        } else {
            exitCode_ = -1;
        }
    } catch (...) {
        exitCode_ = -1;
    }
    UiHost::Instance().EndPreparation();
    return exitCode_;
}

CUpdaterApp::RunMode CUpdaterApp::SelectRunMode(const std::string& commandLine) {
    const std::vector<std::string> options = CCommandLine::OptionWords(commandLine);
    const auto has = [&](const char* word) {
        return std::find(options.begin(), options.end(), word) != options.end();
    };
    if (has("-proxysettings")) {
        return RunMode::kProxySettings;
    }
    if (has("-restore")) {
        return RunMode::kRestore;
    }
    if (has("-log")) {
        return RunMode::kLogViewer;
    }
    if (has("-checkforupdates")) {
        return RunMode::kCheckForUpdates;
    }
    return RunMode::kUpdate;
}

bool CUpdaterApp::IsKnownUserInterfaceMode(const std::string& mode) {
    return mode == "full" || mode == "silent" || mode == "verysilent" || mode == "hidden";
}

bool CUpdaterApp::ShowsWindows(RunMode mode, const std::string& userInterfaceMode) {
    switch (mode) {
        case RunMode::kProxySettings:
        case RunMode::kRestore:
        case RunMode::kLogViewer:
            return true;
        case RunMode::kCheckForUpdates:
            return false;
        case RunMode::kUpdate:
            return IsKnownUserInterfaceMode(userInterfaceMode) && userInterfaceMode != "hidden";
    }
    return false;
}

bool CUpdaterApp::InitInstance() {
    CSettings& settings = CSettings::Instance();
    if (!UserSession::IsPresent()) {
        return false;
    }
    CPathResolver& paths = CPathResolver::Instance();
    paths.FillFixedFolders();
    LoadSettings();

    CSelfUpdatePlacement::RemoveLeftCopier();

    CCommandLine::Apply(commandLine_);

    instanceLock_ = std::make_unique<NamedMutex>("updater_" + settings.AppName());
    if (!instanceLock_->IsOwned()) {
        if (!instanceLock_->Problem().empty()) {
            StopLoudly(instanceLock_->Problem());
        }
        return false;
    }
    if (!paths.SetUpRun()) {
        const std::string reason = File::LastError().Text();
        StopLoudly("the temporary folder " + paths.UpdaterTempFolder() +
                   "rollback/ cannot be made a private folder of this user (taken by another "
                   "user, a link, or a name too long?)" +
                   (reason.empty() ? std::string() : ": " + reason));
        return false;
    }
    const RunMode mode = SelectRunMode(commandLine_);
    if (ShowsWindows(mode, settings.RunMode())) {
        // The user interface loads while the run starts.
        UiHost::Instance().Prepare(mode == RunMode::kUpdate ? settings.RunMode() : "");
    }
    LoadLanguage();
    RunSelectedMode(mode);
    CLanguage::Instance().Clear();
    return true;
}

void CUpdaterApp::StopLoudly(const std::string& problem) {
    const std::string line = "ERROR: " + problem + "; the updater ends";
    std::fprintf(stderr, "%s\n", line.c_str());
    CLog& log = CLog::Instance();
    if (log.Open(CPathResolver::Instance().UpdaterFolder() + kLogFileName, true)) {
        log.Write(line);
        log.Close();
    }
    exitCode_ = -1;
}

bool CUpdaterApp::LoadSettings() {
    std::string path = CCommandLine::ReadSettingsFile(commandLine_);
    if (!FileTree::IsRegularFile(path)) {
        path = CPathResolver::Instance().UpdaterFolder() + kSettingsFileName;
    }
    CRunInfo::Instance().SetSettingsFile(path);
    CSettings::Instance().Load(path);
    return true;
}

void CUpdaterApp::ShowParameterError(const std::string& message) const {
    const CLanguage& language = CLanguage::Instance();
    ErrorDialogText text;
    text.caption = "Parameter parsing error";
    text.heading = language.GetText(IDS_ERROR_TITLE);
    text.explanation = "The following exception occurred when parsing parameters:\n\n\"" + message +
                       "\".\nCommandline: " + CCommandLine::MaskPasswords(commandLine_);
    text.more = std::string(
                    "Check if the parameters being used are correct.\n\nIf the error keeps "
                    "occurring, contact the developer at ") +
                build::kDeveloperUrl + ".";
    text.okText = language.GetText(IDS_GENERAL_OK);
    text.moreText = language.GetText(IDS_ERROR_MORE);
    // Windowed where a window can be shown, else on standard error.
    DialogService& dialogs =
        UiHost::Instance().Available() ? DialogService::Current() : DialogService::Headless();
    dialogs.ShowError(text);
    UiHost::Instance().Shutdown();
}

// "user" asks with the select-language dialog when the run shows windows
// and a display allows. Otherwise it counts as empty (the system's
// language): a hidden update never shows a window, the background check no
// text at all; asking the display is left out for them, so they load no
// toolkit.
void CUpdaterApp::LoadLanguage() {
    CSettings& settings = CSettings::Instance();
    UiHost& ui = UiHost::Instance();
    if (settings.Language() == "user" &&
        !(ShowsWindows(SelectRunMode(commandLine_), settings.RunMode()) && ui.Available())) {
        settings.SetLanguage("");
    }
    CLanguage::Instance().LoadAtStartUp(
        [&ui] { ui.RunOnUiThread([&ui] { ui.Backend()->SelectLanguage(); }); });
}

void CUpdaterApp::RunSelectedMode(CUpdaterApp::RunMode mode) {
    switch (mode) {
        case RunMode::kRestore:
            RunRestore();
            break;
        case RunMode::kProxySettings:
            RunProxySettings();
            break;
        case RunMode::kLogViewer:
            RunLogViewer();
            break;
        case RunMode::kCheckForUpdates:
            RunCheckForUpdates();
            break;
        case RunMode::kUpdate:
            RunNormalUpdate();
            break;
    }
}

namespace {

// Runs a window of the user-interface module on this (the GUI) thread, then
// ends the GUI; nothing when no window can be shown.
std::optional<int> RunWindowed(const std::function<std::optional<int>(UiBackend&)>& window) {
    UiHost& ui = UiHost::Instance();
    if (!ui.Available()) {
        return std::nullopt;
    }
    std::optional<int> code;
    ui.RunOnUiThread([&] { code = window(*ui.Backend()); });
    ui.Shutdown();
    return code;
}

}  // namespace

void CUpdaterApp::RunProxySettings() {
    if (RunWindowed([](UiBackend& ui) { return ui.RunProxySettings(); })) {
        return;
    }
    const CSettings& settings = CSettings::Instance();
    const std::string& file = settings.FilePath();
    std::printf(
        "Proxy settings (section [PROXY] of %s):\n"
        "  TYPE=%s\n  HTTP=%s\n  FTP=%s\n  AUTOCONFIGURL=%s\n  username=%s\n  password=%s\n\n"
        "No display is available to show the proxy settings dialog. To change them, edit that\n"
        "file: TYPE is directconnection, autodetect, manual or autoconfigurl; HTTP and FTP\n"
        "name the proxies used with manual; AUTOCONFIGURL the configuration script used\n"
        "with autoconfigurl. username and password are the proxy login (the password is\n"
        "stored protected when the login dialog saves it).\n",
        file.c_str(), settings.ProxyType().c_str(), settings.ProxyHttp().c_str(),
        settings.ProxyFtp().c_str(), settings.ProxyAutoConfigUrl().c_str(),
        settings.ProxyUserName().c_str(),
        settings.ProxyPassword().empty() ? "(not set)" : "(set, not shown)");
    exitCode_ = 0;
}

void CUpdaterApp::RunRestore() {
    RecoverUnfinishedInstalls([](const std::string& line) { std::printf("%s\n", line.c_str()); });
    std::optional<int> code = RunWindowed([](UiBackend& ui) { return ui.RunRestore(); });
    exitCode_ = code ? *code : CRestoreRun(RunState::Process()).Run();
}

void CUpdaterApp::RunLogViewer() {
    const std::string path = CPathResolver::Instance().UpdaterFolder() + kLogFileName;
    if (RunWindowed([&path](UiBackend& ui) { return ui.RunLogViewer(path); })) {
        return;
    }
    std::optional<std::string> log = CLogReader::Read(path);
    const std::string text =
        log ? *log : CTextFormat::Text(IDS_LOGVIEWER_NOLOG, {CSettings::Instance().AppName()});
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') {
        std::fputc('\n', stdout);
    }
    exitCode_ = 0;
}

// An install that ended before its end (a kill, a power cut) is rolled back
// before anything else happens. When that brings back the settings file,
// the settings are read again.
void CUpdaterApp::RecoverUnfinishedInstalls(const std::function<void(const std::string&)>& log) {
    if (CInstallRecovery::RecoverApplication(log).ownFilesRestored) {
        LoadSettings();
        CCommandLine::Apply(commandLine_);
        CPathResolver::Instance().SetUpRun();
    }
}

void CUpdaterApp::RunCheckForUpdates() {
    // libcurl and the libraries it brings are mapped and relocated while the
    // process has one thread: later, on a transfer thread, every page they
    // write costs a TLB shoot-down on the cores running the other threads,
    // which made the check markedly dearer than fetching the description
    // with curl.
    CCurlLibrary::Get();
    auto check = WorkerThread::Create<CCheckForUpdatesProcess>(RunState::Process());
    check->Start();
    check->WaitForever();
    check->Join();
    exitCode_ = check->ExitCode();
    if (exitCode_ == 1) {
        // This mode opens no log: standard output is where a script or
        // scheduler calling it can see what the update would cost.
        const CUpdateFile& model = RunState::Process().model;
        std::printf("new version %s: %s\n", model.version.c_str(),
                    FetchEstimate::Summary(model.fetch).c_str());
    }
}

void CUpdaterApp::RunNormalUpdate() {
    const std::string mode = CSettings::Instance().RunMode();
    if (!IsKnownUserInterfaceMode(mode)) {
        // Without a known window nothing would ever advance the update.
        throw UnknownModeError("Unknown user interface mode \"" + mode +
                               "\" (use full, silent, verysilent or hidden)");
    }
    CElapsedTime timer;
    CLog& log = CLog::Instance();
    log.Open(CPathResolver::Instance().UpdaterFolder() + kLogFileName, false);
    log.WriteHeader(CCommandLine::MaskPasswords(commandLine_));
    log.SetTimeStamps(true);

    const auto logLine = [&log](const std::string& line) { log.Write(line); };
    RecoverUnfinishedInstalls(logLine);
    CServiceRegistry::RegisterAll();
    auto engine = WorkerThread::Create<CUpdateProcess>(RunState::Process());
    // The main thread serves the windows, if any, until the engine has ended.
    UiHost& ui = UiHost::Instance();
    ui.BeginRun();
    engine->Start();
    ui.RunUntilEnded(*engine);
    engine->Join();
    engine.reset();
    // An install that failed without its rollback is not left half done.
    RecoverUnfinishedInstalls(logLine);

    log.SetTimeStamps(false);
    log.WriteFooter(CElapsedTime::TookLine(timer.Milliseconds()));
    log.Close();
}

}  // namespace kivora
