/*
 * Checks the decisions the application derives from plain input: which run mode a command line
 * selects, whether that run may show windows, and how a duration is written. The functions are
 * static and get all they need as arguments, so no application object is created and the order of
 * the tests does not matter.
 */
#include "app/UpdaterApp.h"

#include <gtest/gtest.h>

#include "app/ElapsedTime.h"

namespace kivora {
namespace {

using Mode = CUpdaterApp::RunMode;

// The order is a fixed ranking, not the position in the line: proxy settings, restore, log, then
// check for updates. So "-log -restore" selects restore. In the last row the escaped quote keeps
// the value open, which makes -log part of the name.
TEST(RunModeTest, FirstOptionWordInOrderWins) {
    struct Case {
        const char* line;
        Mode mode;
    } cases[] = {
        {"-appname x", Mode::kUpdate},
        {"", Mode::kUpdate},
        {"-proxysettings -restore", Mode::kProxySettings},
        {"-log -restore", Mode::kRestore},
        {"-checkforupdates -log", Mode::kLogViewer},
        {"-checkforupdates", Mode::kCheckForUpdates},
        {"-RESTORE", Mode::kUpdate},  // compared case-sensitively
        // Inside a value, or as the value of an option, the words are values.
        {"-mode hidden -applocation /opt/app-restore/bin/app", Mode::kUpdate},
        {"-applocation /opt/app-logs/app -checkforupdates", Mode::kCheckForUpdates},
        {"-appname my-restore-tool", Mode::kUpdate},
        {"-applocation -restore", Mode::kUpdate},
        {"-appname \"x -log\" -restore", Mode::kRestore},
        {"-appname \"x \\\" -log\"", Mode::kUpdate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CUpdaterApp::SelectRunMode(c.line), c.mode) << c.line;
    }
}

TEST(RunModeTest, KnowsTheFourUserInterfaceModes) {
    for (const char* mode : {"full", "silent", "verysilent", "hidden"}) {
        EXPECT_TRUE(CUpdaterApp::IsKnownUserInterfaceMode(mode)) << mode;
    }
    for (const char* mode : {"Full", "bogus", ""}) {
        EXPECT_FALSE(CUpdaterApp::IsKnownUserInterfaceMode(mode)) << mode;
    }
}

// The user interface mode counts only for kUpdate: restore shows windows even with hidden, and the
// update check shows none even with full.
TEST(RunModeTest, OnlyRunsWithWindowsMayAskForTheLanguage) {
    struct Case {
        Mode mode;
        const char* userInterface;
        bool windows;
    } cases[] = {
        {Mode::kProxySettings, "hidden", true}, {Mode::kRestore, "hidden", true},
        {Mode::kLogViewer, "", true},           {Mode::kCheckForUpdates, "full", false},
        {Mode::kUpdate, "full", true},          {Mode::kUpdate, "silent", true},
        {Mode::kUpdate, "verysilent", true},    {Mode::kUpdate, "hidden", false},
        {Mode::kUpdate, "bogus", false},
    };
    for (const Case& c : cases) {
        // The cast is needed because a scoped enum has no stream output of its own.
        EXPECT_EQ(CUpdaterApp::ShowsWindows(c.mode, c.userInterface), c.windows)
            << static_cast<int>(c.mode) << " " << c.userInterface;
    }
}

// Hours are not padded, the other fields are: 3661001 ms is 3600000 + 60000 + 1000 + 1, giving
// 1:01:01:001.
TEST(ElapsedTimeTest, FormatsHoursMinutesSecondsMilliseconds) {
    struct Case {
        int ms;
        const char* text;
    } cases[] = {
        {0, "0:00:00:000"},       {999, "0:00:00:999"},       {1000, "0:00:01:000"},
        {1500, "0:00:01:500"},    {61000, "0:01:01:000"},     {3600000, "1:00:00:000"},
        {3661001, "1:01:01:001"}, {36000000, "10:00:00:000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CElapsedTime::Format(c.ms), c.text) << c.ms;
    }
    EXPECT_EQ(CElapsedTime::TookLine(1000), "Update took 0:00:01:000 (hh:mm:ss:ms)");
}

}  // namespace
}  // namespace kivora
