// CUpdaterApp: start-up and the choice of run mode.
//
// Run() checks for a user session, loads the settings, applies the command
// line, takes the single-instance lock, prepares the working folders, loads
// the language and runs exactly one run mode; it returns the process exit
// code. Runs on the main thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace kivora {

class NamedMutex;

class CUpdaterApp {
  public:
    enum class RunMode { kProxySettings, kRestore, kLogViewer, kCheckForUpdates, kUpdate };

    CUpdaterApp(int argc, const char* const* argv);
    explicit CUpdaterApp(std::string commandLine);
    ~CUpdaterApp();

    int Run();

    // By the option words of the command line (CCommandLine::OptionWords),
    // compared case-sensitively with -proxysettings, -restore, -log and
    // -checkforupdates in this order; the first one present wins.
    static RunMode SelectRunMode(const std::string& commandLine);
    static bool IsKnownUserInterfaceMode(const std::string& mode);
    // Whether a run in `mode` shows windows when a display allows: the
    // utility modes, and updates in full, silent or verysilent mode. A hidden
    // update and the background check never do.
    static bool ShowsWindows(RunMode mode, const std::string& userInterfaceMode);

  private:
    bool InitInstance();
    bool LoadSettings();
    // A folder or lock of ours that is taken or unsafe: said on standard
    // error and in the log, and the run ends with the error exit code.
    void StopLoudly(const std::string& problem);
    void ShowParameterError(const std::string& message) const;
    void LoadLanguage();
    void RunSelectedMode(RunMode mode);
    void RunProxySettings();
    void RunRestore();
    void RunLogViewer();
    void RunNormalUpdate();
    void RunCheckForUpdates();
    void RecoverUnfinishedInstalls(const std::function<void(const std::string&)>& log);

    std::string commandLine_;
    int exitCode_ = 0;
    std::unique_ptr<NamedMutex> instanceLock_;
};

}  // namespace kivora
