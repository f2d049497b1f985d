// The updater's start-up, run as a real process.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/NamedMutex.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

namespace kivora::test {
namespace {

// Each test starts the updater binary as a child process in a temporary folder and judges it from
// outside, by its exit code, its two output streams and whether a log appeared in that folder. Run
// builds the whole environment, so a test picks only the arguments, the user session and the
// display. The starts here must stop before any log is written, except the last one, which gets
// past the start-up checks. Runs within one test share the folder, so a log left by one would be
// seen by the checks after the next.
class StartUpTest : public ::testing::Test {
  protected:
    // Without a display unless `display` names one.
    ChildResult Run(std::vector<std::string> args, bool session = true,
                    const std::string& display = "") {
        // The program's path becomes argv[0]; args is a copy, so the caller's list stays as it
        // was.
        args.insert(args.begin(), UpdaterBinary());
        ChildOptions options;
        options.workingDirectory = folder_.path().string();
        // All three are set each time, so that the desktop or session of whoever runs the tests
        // does not decide the outcome. An empty XDG_SESSION_ID stands for having no user session.
        options.environment = {{"DISPLAY", display},
                               {"WAYLAND_DISPLAY", ""},
                               {"XDG_SESSION_ID", session ? "test" : ""}};
        if (!display.empty()) {
            // Nobody is there to press OK: the program's test hook does.
            options.environment["KIVORA_TEST_AUTOCLOSE_DIALOGS_MS"] = "200";
            // Qt on a real X server keeps one block of libdbus to the end.
            options.environment["LSAN_OPTIONS"] =
                "suppressions=" KIVORA_SOURCE_DIR "/tests/lsan.supp";
        }
        return RunChild(args, options);
    }
    bool LogExists() const { return std::filesystem::exists(folder_ / "UpdaterLog.Log"); }

    TempDir folder_;
};

TEST_F(StartUpTest, ParameterErrorIsShownAndExitsZero) {
    // The timeout needs a number, so "abc" is the error. The password stands after it, which shows
    // that masking also covers arguments behind the one that failed.
    ChildResult r = Run({"-timeout", "abc", "-ftppassword", "secret"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Parameter parsing error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"Wrong parameter type is used\"."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Commandline: -timeout abc -ftppassword ********"), std::string::npos);
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << "password shown in clear";
    EXPECT_FALSE(LogExists());
}

TEST_F(StartUpTest, AQuotedPasswordNeverShows) {
    // A quote and a space inside one argument: masking must cover the argument as a whole, not
    // stop at either character.
    ChildResult r = Run({"-ftppassword", "pa\"ss word1", "-timeout", "abc"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Commandline: -ftppassword ******** -timeout abc"), std::string::npos)
        << r.err;
    // Pieces from before, across and after the quote and the space, so that a partly masked
    // password is caught too.
    for (const char* part : {"word1", "pa\"", "\"ss", "ss w"}) {
        EXPECT_EQ(r.err.find(part), std::string::npos) << part << " shown in\n" << r.err;
    }
}

TEST_F(StartUpTest, ParameterErrorIsADialogWhereADisplayIs) {
    XvfbDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed";
    ChildResult r = Run({"-timeout", "abc", "-ftppassword", "secret"}, true, display.Name());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A dialog that nobody closed would hold the program until the deadline.
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.err.find("kivora::CErrorDlg | modal | Parameter parsing error | Error | "
                         "The following exception occurred when parsing parameters:\n\n"
                         "\"Wrong parameter type is used\".\n"
                         "Commandline: -timeout abc -ftppassword ********"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("| More >> | OK"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << "password shown in clear";
    EXPECT_FALSE(LogExists());
}

TEST_F(StartUpTest, UnknownModeStopsWithAClearError) {
    ChildResult r = Run({"-appname", "StartUpBogus", "-mode", "bogus"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.err.find("Unknown user interface mode \"bogus\""), std::string::npos) << r.err;
    EXPECT_FALSE(LogExists());
}

TEST_F(StartUpTest, NoUserSessionStopsSilently) {
    // The same bad parameter that gives an error message in the first test: the empty output shows
    // that a missing session silences even that.
    ChildResult r = Run({"-timeout", "abc"}, /*session=*/false);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(LogExists());
}

TEST_F(StartUpTest, SecondUpdaterForTheSameApplicationStopsAtOnce) {
    // The lock's name is "updater_" followed by the -appname value. This process holds it to the
    // end of the test, playing the first updater.
    NamedMutex held("updater_StartUpLocked");
    ASSERT_TRUE(held.IsOwned());
    ChildResult r = Run({"-appname", "StartUpLocked", "-mode", "hidden"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(LogExists()) << "a second instance must not touch the log";

    // Another application name is not blocked.
    ChildResult other = Run({"-appname", "StartUpOther", "-mode", "hidden"});
    EXPECT_EQ(other.exitCode, 0);
    // The blocked run left no log in this folder, so this one comes from the second run.
    EXPECT_TRUE(LogExists());
}

}  // namespace
}  // namespace kivora::test
