// Helpers for the finish and restore-run tests: a fixture with its own
// updater folder, settings file, application folder and log; a system
// restart and a dialog service that record what they were asked; and a
// running stand-in for the application.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DialogService.h"
#include "core/HeadlessDialogService.h"
#include "description/RestoreInfo.h"
#include "description/UpdateFile.h"
#include "install/ProcessControl.h"
#include "platform/IniFile.h"
#include "platform/SystemRestart.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/EngineLogFile.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

using namespace std::chrono_literals;

class FinishRecordingRestart : public SystemRestart {
  public:
    bool Request() override {
        ++requests;
        return false;  // as if the system refused: the finish must go on
    }
    std::atomic<int> requests{0};
};

class FinishRecordingDialogs : public HeadlessDialogService {
  public:
    struct Shown {
        std::string caption, heading, text;
    };
    void ShowInformation(const MessageText& text) override {
        std::lock_guard lock(mutex_);
        information_.push_back({text.caption, text.heading, text.text});
    }
    // Cancels the close-application count-down when asked to.
    bool RunCloseApplicationCountdown(CountdownLogic& countdown) override {
        ++countdowns;
        return cancelCountdown ? false : DialogService::RunCloseApplicationCountdown(countdown);
    }
    std::vector<Shown> Information() const {
        std::lock_guard lock(mutex_);
        return information_;
    }
    bool cancelCountdown = false;
    std::atomic<int> countdowns{0};

  private:
    mutable std::mutex mutex_;
    std::vector<Shown> information_;
};

// A running program named `name`: a copy of /bin/sh looping, so only this
// test's process has that executable name. Ended by its own pid only.
class FinishRunningApp {
  public:
    explicit FinishRunningApp(const std::filesystem::path& exe) {
        std::filesystem::create_directories(exe.parent_path());
        std::filesystem::copy_file("/bin/sh", exe,
                                   std::filesystem::copy_options::overwrite_existing);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(exe.c_str(), exe.filename().c_str(), "-c", "while :; do sleep 0.05; done",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Running once /proc shows the new executable (exec has happened).
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pid_ > 0 && !CProcessControl::IsApplicationRunning(exe.string()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);  // polling a condition with a deadline
        }
    }
    ~FinishRunningApp() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FinishRunningApp(const FinishRunningApp&) = delete;
    FinishRunningApp& operator=(const FinishRunningApp&) = delete;

  private:
    pid_t pid_ = -1;
};

// Each test: updater folder <tmp>/updater/ with KivoraUpdate.ini (version
// 1.0.0.0) as the settings file in use, application <tmp>/app/<name>, a
// per-test application name (so the per-run folders never meet), the log in
// <tmp>/log.txt, a recording restart and dialog service.
class FinishFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        CoreResetInstances();
        CUpdateFile::Instance().Clear();
        CRestoreActionList::Run().Clear();
        CRestoreInfo::Instance().Clear();
        CRunInfo::Instance().SetApplicationClosed(false);
        appName = "FinishApp" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        updater = dir.str() + "updater/";
        settingsFile = updater + "KivoraUpdate.ini";
        location = dir.str() + "app/" + appName;
        dir.Write("updater/KivoraUpdate.ini",
                  "[APPLICATION]\r\nNAME=" + appName + "\r\nVERSION=" + Version() + "\r\n");
        std::filesystem::create_directories(dir / "app");
        LoadSettings();
        log = std::make_unique<EngineLogFile>(dir / "log.txt");
        restart = std::make_shared<FinishRecordingRestart>();
        SystemRestart::Install(restart);
        dialogs = std::make_shared<FinishRecordingDialogs>();
        DialogService::Install(dialogs);
        CProcessControl::SetCountdownTiming(3, 10ms);
    }
    void TearDown() override {
        log.reset();
        SystemRestart::Install(nullptr);
        DialogService::Install(std::make_shared<HeadlessDialogService>());
        CProcessControl::SetCountdownTiming(60, 1000ms);
        CUpdateFile::Instance().Clear();
        CRestoreActionList::Run().Clear();
        CRestoreInfo::Instance().Clear();
        CRunInfo::Instance().SetApplicationClosed(false);
    }

    // The installed version the settings file starts with.
    virtual std::string Version() const { return "1.0.0.0"; }

    // Loads the settings file as start-up does and sets up the run folders.
    void LoadSettings() {
        CPathResolver& paths = CPathResolver::Instance();
        paths.SetUpdaterFolder(updater);
        CRunInfo::Instance().SetSettingsFile(settingsFile);
        CSettings& settings = CSettings::Instance();
        settings.Load(settingsFile);
        settings.SetAppLocation(location);
        ASSERT_TRUE(paths.SetUpRun());
    }

    // A fresh log file (the old one is closed first: closing is process-wide).
    void ReopenLog(const std::string& name) {
        log.reset();
        log = std::make_unique<EngineLogFile>(dir / name);
    }

    // APPLICATION/version as the settings file holds it now.
    std::string SettingsVersion() const {
        return IniFile::Load(settingsFile).Get("APPLICATION", "version").value_or("");
    }

    TempDir dir;
    std::string appName, updater, settingsFile, location;
    std::unique_ptr<EngineLogFile> log;
    std::shared_ptr<FinishRecordingRestart> restart;
    std::shared_ptr<FinishRecordingDialogs> dialogs;
    static inline int counter_ = 0;
};

}  // namespace kivora::test
