// The -proxysettings and -log run modes and the language choice at start-up,
// run as the real program: windows under a private X server (the program's
// test hook describes each dialog, saves its picture and presses its default
// button), text on standard output without a display.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Each test has its own temporary folder, which holds the settings file and any log and is the
// child's working directory. Run() chooses the environment by its display argument: an empty one
// leads to text output, a name also switches on the dialog hook and its pictures. The tests then
// read the child's output, the pictures and the settings file, and tell from the loader's trace on
// standard error whether Qt was loaded. WriteLog() has to come before the Run() that is to show
// the log.
constexpr const char* kSettings =
    "[APPLICATION]\nNAME=RunModesApp\n[PROXY]\nTYPE=manual\nHTTP=web:3128\nFTP=files:2121\n";

class RunModesTest : public ::testing::Test {
  protected:
    void SetUp() override { folder_.Write("KivoraUpdate.ini", kSettings); }

    // Without a display unless `display` names one.
    ChildResult Run(const std::vector<std::string>& args, const std::string& display = "") {
        std::vector<std::string> argv{UpdaterBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.workingDirectory = folder_.path().string();
        // LD_DEBUG=files makes the dynamic loader report the libraries it opens on standard error,
        // which LoadsQt() depends on. The empty WAYLAND_DISPLAY keeps the child off the desktop
        // session the tests may be started from.
        options.environment = {{"DISPLAY", display},
                               {"WAYLAND_DISPLAY", ""},
                               {"XDG_SESSION_ID", "test"},
                               {"LD_DEBUG", "files"}};
        if (!display.empty()) {
            // Nobody is there to press a button, so without the automatic close a modal dialog
            // would keep the child waiting.
            options.environment["KIVORA_TEST_AUTOCLOSE_DIALOGS_MS"] = "300";
            options.environment["KIVORA_TEST_DIALOG_SHOTS"] = shots_.path().string();
            options.environment["LSAN_OPTIONS"] =
                "suppressions=" KIVORA_SOURCE_DIR "/tests/lsan.supp";
        }
        return RunChild(argv, options);
    }
    // The trace also covers libraries loaded later with dlopen, so Qt is noticed even if it is not
    // linked at start-up.
    static bool LoadsQt(const ChildResult& r) { return r.err.find("libQt6") != std::string::npos; }
    // A picture the program saved of a dialog, not blank.
    bool Shot(const std::string& className) const {
        const fs::path png = shots_ / (className + ".png");
        return fs::exists(png) && fs::file_size(png) > 1000;
    }
    // The log is stored as UTF-16 little endian behind the byte order mark FF FE: the 10
    // characters of "line one\r\n" become 2 + 20 = 22 bytes.
    void WriteLog(const std::string& text) {
        folder_.Write("UpdaterLog.Log", "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(text));
    }

    TempDir folder_;
    TempDir shots_;
};

TEST_F(RunModesTest, WithoutADisplayTheProxySettingsArePrinted) {
    const ChildResult r = Run({"-proxysettings"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // AUTOCONFIGURL is not in the settings file, so this also checks that a key without a value is
    // printed.
    for (const char* line : {"TYPE=manual", "HTTP=web:3128", "FTP=files:2121", "AUTOCONFIGURL=",
                             "[PROXY]", "directconnection, autodetect, manual or autoconfigurl"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " missing in\n" << r.out;
    }
    EXPECT_FALSE(LoadsQt(r));
    // Printing must leave the settings file unchanged to the byte.
    EXPECT_EQ(TempDir::Read(folder_ / "KivoraUpdate.ini"), kSettings);
}

TEST_F(RunModesTest, WithoutADisplayTheLogIsPrinted) {
    // No log has been written yet; the message takes the application's name from NAME in the
    // settings.
    ChildResult r = Run({"-log"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("No log is found for RunModesApp."), std::string::npos) << r.out;

    WriteLog("Update took 0:00:01:000 (hh:mm:ss:ms)\r\n");
    r = Run({"-log"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Update took 0:00:01:000 (hh:mm:ss:ms)"), std::string::npos) << r.out;
    EXPECT_FALSE(LoadsQt(r));
}

TEST_F(RunModesTest, WithADisplayTheRunModesOpenTheirDialogs) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed";
    WriteLog("line one\r\n");

    ChildResult r = Run({"-proxysettings"}, display.Name());
    EXPECT_EQ(r.exitCode, 0);
    // The hook's line holds class, modality and title. On failure only the last 3000 characters
    // are shown, because the loader's trace makes standard error very long.
    EXPECT_NE(r.err.find("kivora::CProxySettingsDlg | modal | kivoraupdater proxy settings"),
              std::string::npos)
        << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    EXPECT_TRUE(Shot("CProxySettingsDlg"));
    // OK, the default button, stored what the dialog showed.
    EXPECT_EQ(IniFile::ReadString((folder_ / "KivoraUpdate.ini").string(), "PROXY", "HTTP"),
              "web:3128");

    r = Run({"-log"}, display.Name());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("kivora::CLogViewerDlg | modal | kivoraupdater Log Viewer - " +
                         folder_.str() + "UpdaterLog.Log"),
              std::string::npos)
        << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    EXPECT_TRUE(Shot("CLogViewerDlg"));
}

TEST_F(RunModesTest, TheLanguageIsAskedOnlyWhenTheRunShowsWindows) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed";
    const std::string dialog = "kivora::CSelectLanguageDlg | modal | Updater - Select language";

    // A window run asks first; OK keeps "English (original)" for this run.
    ChildResult r = Run({"-language", "user", "-log"}, display.Name());
    EXPECT_EQ(r.exitCode, 0);
    const size_t asked = r.err.find(dialog);
    EXPECT_NE(asked, std::string::npos)
        << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    // Positions in standard error stand for time: the language dialog has to be reported before
    // the log viewer.
    EXPECT_GT(r.err.find("kivora::CLogViewerDlg"), asked);
    EXPECT_TRUE(Shot("CSelectLanguageDlg"));

    // A hidden update and the background check neither ask nor load Qt.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-language", "user", "-mode", "hidden", "-updatefile",
                                   "http://127.0.0.1:9/UpdateInfo.xml"},
          std::vector<std::string>{"-language", "user", "-checkforupdates", "-updatefile",
                                   "http://127.0.0.1:9/UpdateInfo.xml"}}) {
        // The display is passed on purpose: a window could open, so its absence is due to the run
        // mode. The exit code is left unchecked, as no test server is started for the update
        // address.
        r = Run(args, display.Name());
        EXPECT_EQ(r.err.find(dialog), std::string::npos);
        EXPECT_FALSE(LoadsQt(r));
        EXPECT_FALSE(r.timedOut);
    }
}

}  // namespace
}  // namespace kivora::test
