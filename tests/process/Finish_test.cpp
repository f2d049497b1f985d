/*
 * Runs CFinish, the last step of an update, against a temporary folder and checks what it leaves
 * behind: shortcuts, the version in the settings file, the sections file, the restore information,
 * the log, and the restart of application or system. A test fills the shared singletons
 * (CUpdateFile, CSettings, CRunInfo, CRestoreActionList) before it calls Run, because Run takes
 * its input from them rather than from arguments. Hooks and recorders take the place of a real
 * application start, dialog and system restart, except in the one test that starts a script for
 * real. Tests that loop over a table set the shared state again for each case, since it would
 * otherwise carry over from the case before.
 */
#include "process/Finish.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "description/InstalledSections.h"
#include "install/Registry.h"
#include "platform/AutostartOnce.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "process/RestoreRun.h"
#include "tests/support/FinishTestSupport.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// The path carries no hive, because OpenKey and RegistryStore both take HKEY_CURRENT_USER as a
// separate argument.
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kRunOnceValue = "Updater application restart";

// Returns true once the file exists and has content, false when the deadline passes first.
// Existence alone is not enough: a shell creates the target of a redirection before the command
// writes to it, so a reader could find it empty.
bool WaitForFile(const fs::path& file, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code ec;
    // The error_code overloads keep a failed lookup from throwing. The size is asked for only once
    // the file exists.
    while (!fs::exists(file, ec) || fs::file_size(file, ec) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);  // polling a condition with a deadline
    }
    return true;
}

// A missing key and a missing value both give nullopt, so a caller can compare the result with an
// optional in a single expectation.
std::optional<std::string> RunOnceValue() {
    CRegistry registry;
    std::string text;
    if (!registry.OpenKey("HKEY_CURRENT_USER", kRunOnceKey) ||
        !registry.ReadString(kRunOnceValue, text)) {
        return std::nullopt;
    }
    return text;
}

class FinishTest : public FinishFixture {
  protected:
    // Restarts of the application asked for, as (location, working folder).
    std::vector<std::pair<std::string, std::string>> started;

    // The hook captures this, so the returned hooks must not outlive the fixture. It returns true
    // to report a successful start, and the hooks not set here keep their defaults.
    FinishHooks RecordingHooks() {
        FinishHooks hooks;
        hooks.startApplication = [this](const std::string& location, const std::string& folder) {
            started.emplace_back(location, folder);
            return true;
        };
        return hooks;
    }
};

// One complete run with rollback on, two shortcuts and two restore actions. Comparing the whole
// log proves the order of the steps and also that no further line was written.
TEST_F(FinishTest, RunsEveryStepInOrder) {
    const std::string sectionsFile = CInstalledSections::SectionsFilePath(TestRun());
    ASSERT_EQ(sectionsFile, updater + "sections_" + appName + ".xml");
    // Written before the run so that there is an old state to save: core 1.0 must turn up in the
    // restore information, although the run replaces this file.
    ASSERT_TRUE(CInstalledSections::WriteSectionsFile(sectionsFile, {{"core", "1.0"}}));

    CUpdateFile& update = CUpdateFile::Instance();
    update.version = "2.0.0.0";
    update.enableRollback = true;
    // The literal parts come to 120 + 1 + 120 + 17 = 258 characters, so the temporary folder in
    // front takes the path past 259. The long folder names stay at 120 each, which keeps the total
    // length the reason for the refusal and not the length of one name.
    const std::string tooLong =
        dir.str() + std::string(120, 'a') + "/" + std::string(120, 'b') + "/menu/app.desktop";
    ASSERT_GT(tooLong.size(), 259u);
    const std::string link = dir.str() + "desktop/app.desktop";
    CShortcutData refused{location, dir.str() + "app", "", "", "", tooLong, 1, 0};
    CShortcutData shortcut{location,
                           dir.str() + "app",
                           "--mode \"two words\"",
                           "The application",
                           dir.str() + "app/icon.png",
                           link,
                           1,
                           0};
    // The refused shortcut goes in first, which shows that a refusal does not stop the ones after
    // it. Both get their log line, since that line is written for the attempt and not for the
    // success.
    update.AddShortcut(refused);
    update.AddShortcut(shortcut);
    const std::string backup = dir.str() + "rollback/data.txt";
    const std::string added = dir.str() + "app/added.txt";
    CRestoreActionList::Run().Add(std::make_shared<CRestoreActionCopy>(backup, location));
    CRestoreActionList::Run().Add(std::make_shared<CRestoreActionDelete>(added));

    std::vector<std::string> saved;
    FinishHooks hooks = RecordingHooks();
    // Overwrites the sections file with the new versions in the middle of the run. The restore
    // information expected below still says core 1.0, so the old versions have to be read before
    // this hook is called.
    hooks.saveSections = [&](const std::string& path) {
        saved.push_back(path);
        // The store writes the versions this update installed.
        CInstalledSections::WriteSectionsFile(path, {{"core", "2.0"}, {"extra", "1.0"}});
    };
    CFinish(TestRun(), hooks).Run();

    EXPECT_EQ(log->Lines(),
              (std::vector<std::string>{"create shortcut " + tooLong, "create shortcut " + link,
                                        "new version (2.0.0.0) is updated in settings file",
                                        "written section file to sections_%name%.xml",
                                        "rollback is enabled, save restore information to "
                                        "restoreinfo.xml",
                                        "temporary update files deleted"}));
    EXPECT_FALSE(fs::exists(tooLong)) << "a link path longer than 259 characters is refused";
    const std::string entry = TempDir::Read(link);
    EXPECT_NE(entry.find("Exec=" + location + " --mode \"two words\"\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("Path=" + dir.str() + "app\n"), std::string::npos);
    EXPECT_NE(entry.find("Comment=The application\n"), std::string::npos);
    EXPECT_NE(entry.find("Icon=" + dir.str() + "app/icon.png\n"), std::string::npos);

    EXPECT_EQ(SettingsVersion(), "2.0.0.0");
    EXPECT_EQ(CSettings::Instance().AppVersion(), "1.0.0.0") << "the run keeps the old value";
    EXPECT_EQ(saved, std::vector<std::string>{sectionsFile});

    // The restore information names the state before the update: the old
    // version and the section versions the sections file held before.
    const std::string restoreInfo =
        CPathResolver::Instance().UpdaterTempFolder() + "restoreinfo.xml";
    const std::string expected =
        "<RESTOREINFO version=\"1.0.0.0\">\r\n"
        "  <SECTIONS>\r\n"
        "    <SECTION name=\"core\" version=\"1.0\" />\r\n"
        "  </SECTIONS>\r\n"
        "  <ACTIONS>\r\n"
        "    <ACTION type=\"copy\" old=\"" +
        backup + "\" new=\"" + location +
        "\" />\r\n"
        "    <ACTION type=\"delete\" location=\"" +
        added +
        "\" />\r\n"
        "  </ACTIONS>\r\n"
        "</RESTOREINFO>";
    // The file is UTF-16 little endian behind the byte order mark FF FE. The expected text is
    // written as UTF-8 and converted, and the comparison is made byte by byte, line ends included.
    EXPECT_EQ(TempDir::Read(restoreInfo), "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(expected));
    EXPECT_TRUE(fs::is_directory(CPathResolver::Instance().RollbackFolder()))
        << "the rollback folder stays for a later restore";
    EXPECT_EQ(restart->requests, 0);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(dialogs->Information().empty());
}

// The version is written only if it is higher than the installed one and the setting holds a
// version rather than a path. For 1.10 over 1.9 the second parts compare as 10 > 9, while a text
// comparison would stop at '1' < '9' and keep the old version.
TEST_F(FinishTest, NewVersionOnlyWhenNewerAndNotFromAFile) {
    const std::string versionFile = (dir / "app/version-source").string();
    dir.Write("app/version-source", "no version information");
    struct Case {
        const char* updateVersion;
        std::string installed;  // APPLICATION/VERSION as written in the file
        std::string expected;   // afterwards
    } cases[] = {
        {"2.0.0.0", "1.0.0.0", "2.0.0.0"},
        {"1.0.0.0", "1.0.0.0", "1.0.0.0"},      // sections-only update
        {"0.9", "1.0.0.0", "1.0.0.0"},          // older
        {"1.10", "1.9", "1.10"},                // compared as numbers
        {"2.0.0.0", versionFile, versionFile},  // the version comes from the file
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.updateVersion) + " over " + c.installed);
        // A run may rewrite VERSION, so each case writes the settings file anew and loads it again
        // before the run.
        dir.Write("updater/KivoraUpdate.ini",
                  "[APPLICATION]\r\nNAME=" + appName + "\r\nVERSION=" + c.installed + "\r\n");
        LoadSettings();
        // A new log for each case keeps the count below from including lines of earlier cases.
        ReopenLog("log" + std::to_string(n++) + ".txt");
        CUpdateFile::Instance().version = c.updateVersion;
        CFinish(TestRun(), RecordingHooks()).Run();
        EXPECT_EQ(SettingsVersion(), c.expected);
        const bool written = c.expected != c.installed;
        EXPECT_EQ(CountOf(log->Lines(), std::string("new version (") + c.updateVersion +
                                            ") is updated in settings file"),
                  written ? 1 : 0);
    }
}

// A restore action and a shortcut are both queued although their flags are off. The missing files
// are therefore due to the flags and not to empty lists.
TEST_F(FinishTest, NoRestoreInformationWithoutRollbackAndNoShortcutsWhenDeclined) {
    CUpdateFile& update = CUpdateFile::Instance();
    update.version = "2.0.0.0";
    update.enableRollback = false;
    update.createShortcuts = false;
    const std::string link = dir.str() + "desktop/app.desktop";
    update.AddShortcut({location, "", "", "", "", link, 1, 0});
    CRestoreActionList::Run().Add(std::make_shared<CRestoreActionDelete>(dir.str() + "x"));
    CFinish(TestRun(), RecordingHooks()).Run();
    EXPECT_FALSE(fs::exists(CPathResolver::Instance().UpdaterTempFolder() + "restoreinfo.xml"));
    EXPECT_FALSE(fs::exists(link));
    const auto lines = log->Lines();
    EXPECT_TRUE(ContainsInOrder(
        lines, {"written section file to sections_%name%.xml", "temporary update files deleted"}));
    EXPECT_EQ(CountOf(lines, "rollback is enabled, save restore information to restoreinfo.xml"),
              0);
    EXPECT_EQ(CountOf(lines, "create shortcut " + link), 0);
}

// A start needs three things together: a file at the location, an application that this run
// closed, and no instance running now. Each of the last three cases breaks one of them. The log
// line is expected in all four, so it does not prove a start.
TEST_F(FinishTest, RestartsTheApplicationOnlyWhenThisRunClosedIt) {
    struct Case {
        const char* what;
        bool exists, closed, running, expectStart;
    } cases[] = {
        {"closed by the update", true, true, false, true},
        {"was not running before", true, false, false, false},
        {"no file at LOCATION", false, true, false, false},
        {"already running again", true, true, true, false},
    };
    CUpdateFile::Instance().closeMode = 2;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        // Each case has its own file name, so a file left by an earlier case cannot stand in for
        // the one that must be missing. The increment happens here, so the case that uses suffix
        // _0 logs to log1.txt.
        const std::string app = dir.str() + "app/" + appName + "_" + std::to_string(n++);
        CSettings::Instance().SetAppLocation(app);
        // Declared inside the loop body, so the running application lasts through Run and the
        // checks and is released before the next case.
        std::unique_ptr<FinishRunningApp> running;
        if (c.running) {
            running = std::make_unique<FinishRunningApp>(app);
            ASSERT_TRUE(CProcessControl::IsApplicationRunning(app));
        } else if (c.exists) {
            dir.Write("app/" + fs::path(app).filename().string(), "program");
        }
        // Set in every case, also to false, because CRunInfo is shared and would keep the value of
        // the case before.
        CRunInfo::Instance().SetApplicationClosed(c.closed);
        ReopenLog("log" + std::to_string(n) + ".txt");
        CFinish(TestRun(), RecordingHooks()).Run();
        EXPECT_EQ(CountOf(log->Lines(), "restart application (" + app + ")"), 1);
        if (c.expectStart) {
            // The working folder is the folder of the application, passed without a trailing
            // slash.
            EXPECT_EQ(started,
                      (std::vector<std::pair<std::string, std::string>>{{app, dir.str() + "app"}}));
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
    EXPECT_EQ(restart->requests, 0);
}

TEST_F(FinishTest, RestartedApplicationRunsInItsOwnFolder) {
    // The script writes its working folder to a file named after itself, which is how the test
    // learns where it was started. pwd -P resolves links, so the result is compared with the
    // canonical path: a temporary folder reached through a link would not match otherwise.
    dir.Write("app/" + appName, "#!/bin/sh\npwd -P > \"$0.mark\"\n");
    ::chmod(location.c_str(), 0755);
    CUpdateFile::Instance().closeMode = 2;
    CRunInfo::Instance().SetApplicationClosed(true);
    CFinish(TestRun()).Run();  // the real start
    const fs::path mark = location + ".mark";
    // The started script may still be running when Run returns, so its output is waited for.
    ASSERT_TRUE(WaitForFile(mark, 10s));
    EXPECT_EQ(TempDir::Read(mark), fs::canonical(dir / "app").string() + "\n");
}

// Close mode 3 restarts the system, 4 also registers the application for the next startup, and 1
// does neither. The run mode decides only about the dialog: the restart is requested in the hidden
// modes too, just without a word to the user.
TEST_F(FinishTest, RestartsTheSystemWithDialogOnlyInFullAndSilent) {
    struct Case {
        int closeMode;
        const char* runMode;
        bool dialog, runOnce, restartRequested;
        std::string logLine;
    } cases[] = {
        {3, "full", true, false, true, "restart system"},
        {3, "silent", true, false, true, "restart system"},
        {3, "hidden", false, false, true, "restart system"},
        {3, "verysilent", false, false, true, "restart system"},
        {4, "silent", true, true, true,
         "restart system and run application (" + location + ") at next startup"},
        {4, "hidden", false, true, true,
         "restart system and run application (" + location + ") at next startup"},
        {1, "full", false, false, false, ""},
    };
    const std::string autostart = AutostartOnce::EntryPath("kivora-updater-restart-" + appName);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.closeMode) + " " + c.runMode);
        // Both traces of an earlier registration are removed first, so whatever is found after the
        // run was written by this case.
        RegistryStore("HKEY_CURRENT_USER").DeleteValue(kRunOnceKey, kRunOnceValue);
        fs::remove(autostart);
        // New recorders for each case start their counts at zero. They have to be installed before
        // Run, which reaches them through the global services.
        restart = std::make_shared<FinishRecordingRestart>();
        SystemRestart::Install(restart);
        dialogs = std::make_shared<FinishRecordingDialogs>();
        DialogService::Install(dialogs);
        CSettings::Instance().SetRunMode(c.runMode);
        CUpdateFile::Instance().closeMode = c.closeMode;
        ReopenLog("log" + std::to_string(n++) + ".txt");
        CFinish(TestRun(), RecordingHooks()).Run();

        EXPECT_EQ(restart->requests, c.restartRequested ? 1 : 0);
        const auto shown = dialogs->Information();
        // Ends the test on a wrong count, because the first dialog is read right after this.
        ASSERT_EQ(shown.size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            EXPECT_EQ(shown[0].caption, "Information");
            EXPECT_EQ(shown[0].heading, "Restart system");
            EXPECT_EQ(shown[0].text, "To complete the update of " + appName +
                                         ", the system must be restarted.\n\nWhen you close "
                                         "this dialog, the system will restart.");
        }
        // The restart request failed; the value is there all the same.
        EXPECT_EQ(RunOnceValue(), c.runOnce ? std::optional<std::string>(location) : std::nullopt);
        EXPECT_EQ(fs::exists(autostart), c.runOnce);
        const auto lines = log->Lines();
        // back() on an empty vector is undefined, so an empty log has to end the test here.
        ASSERT_FALSE(lines.empty());
        if (!c.logLine.empty()) {
            // The restart comes after the clean-up, so its line is the last one. With close mode 1
            // nothing follows the deletion of the temporary files.
            EXPECT_EQ(lines.back(), c.logLine);
        } else {
            EXPECT_EQ(lines.back(), "temporary update files deleted");
        }
    }
}

}  // namespace
}  // namespace kivora::test
