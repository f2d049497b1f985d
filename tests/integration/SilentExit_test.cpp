// The silent mode's ending, run as a user runs it: the real updater (the
// sanitizer build) updates under a private X server whose tray host
// (trayer) docks its icon; once the update is in, the icon's menu is opened
// with a right click and Exit chosen from it (xdotool), and the program
// must end cleanly: exit code 0, no sanitizer report, the log's footer
// written. Run many times, as the fault it guards against showed in about
// one run of three.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateRun.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbDisplay.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr int kRounds = 30;
// About, Exit and a separator stand about 45 pixels high, with the update's
// two items and another separator about 92.
constexpr int kFinishedMenuHeight = 70;

class SilentExitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kTrayer) || !std::filesystem::exists(kXdotool)) {
            GTEST_SKIP() << "trayer and xdotool are needed (scripts/install-deps.sh installs them)";
        }
        ASSERT_TRUE(display_.Start()) << "Xvfb is needed";
        ASSERT_TRUE(trayer_.Start(
            {"/usr/bin/env", "DISPLAY=" + display_.Name(), kTrayer, "--edge", "bottom", "--align",
             "right", "--widthtype", "request", "--height", "24", "--transparent", "false"},
            (logs_ / "trayer.log").string()));
    }

    // xdotool on the private display; its standard output.
    std::string Xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"/usr/bin/env", "DISPLAY=" + display_.Name(), kXdotool};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        LoopbackProcess::Run(argv, &out);
        return out;
    }
    // The program's windows on screen, those on the screen's top level only
    // (balloons, the open menu) or all of them (with the docked icon, whose
    // window is the tray host's child).
    std::set<std::string> VisibleWindows(bool topLevelOnly) const {
        std::vector<std::string> args{"search", "--onlyvisible"};
        if (topLevelOnly) {
            args.insert(args.end(), {"--maxdepth", "1"});
        }
        args.insert(args.end(), {"--class", "kivoraupdater"});
        std::set<std::string> windows;
        std::istringstream lines(Xdotool(args));
        for (std::string id; std::getline(lines, id);) {
            if (!id.empty()) {
                windows.insert(id);
            }
        }
        return windows;
    }
    int MenuHeight(const std::string& id) const {
        // "Geometry: 215x92" among the lines of getwindowgeometry.
        const std::string out = Xdotool({"getwindowgeometry", id});
        const size_t x = out.find('x', out.find("Geometry: "));
        return x == std::string::npos ? 0 : std::atoi(out.c_str() + x + 1);
    }
    std::optional<std::string> DockedIcon() const {
        const std::set<std::string> topLevel = VisibleWindows(true);
        for (const std::string& id : VisibleWindows(false)) {
            if (!topLevel.contains(id)) {
                return id;
            }
        }
        return std::nullopt;
    }
    // Right-clicks the docked icon until its menu is open (a new window on
    // the top level), then chooses its last item, Exit, from the keyboard
    // (the open menu has the keyboard).
    bool ChooseExit() const {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::optional<std::string> icon;
            if (!WaitUntil([&] { return (icon = DockedIcon()).has_value(); }, 10s)) {
                return false;
            }
            const std::set<std::string> before = VisibleWindows(true);
            // The pointer first, then the click: Qt sees a click only over
            // a window it knows the pointer is in.
            Xdotool({"mousemove", "--window", *icon, "8", "8"});
            Xdotool({"mousemove_relative", "1", "1", "click", "3"});
            std::string menu;
            const bool opened = WaitUntil(
                [&] {
                    for (const std::string& id : VisibleWindows(true)) {
                        if (!before.contains(id)) {
                            menu = id;
                            return true;
                        }
                    }
                    return false;
                },
                1s);
            if (!opened) {
                continue;
            }
            // The log says the install is done a moment before the window
            // hears it: until then the menu lacks the update's items and
            // its Exit would ask whether to stop. Such a menu is closed and
            // opened again.
            if (MenuHeight(menu) < kFinishedMenuHeight) {
                Xdotool({"key", "Escape"});
                std::this_thread::sleep_for(100ms);
                continue;
            }
            Xdotool({"key", "Up", "Return"});
            return true;
        }
        return false;
    }

    XvfbDisplay display_;
    TempDir logs_;
    LoopbackProcess trayer_;
};

TEST_F(SilentExitTest, ExitAfterASilentUpdateWithMenuItemsEndsCleanlyEveryTime) {
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        UpdateRun run;
        ASSERT_TRUE(run.StartServer());
        run.AddAppFile("bin/app", "#!/bin/sh\necho app 1.0\n", 0755);
        run.AddAppFile("notes.txt", "notes 1.0\n");
        run.Server().AddFile("notes.txt", "notes 2.0\n");
        run.ServeDescription(
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<UPDATEINFO><GENERAL>"
            "<VERSION>2.0</VERSION><SELFUPDATE>false</SELFUPDATE>"
            "<ENABLEROLLBACK>true</ENABLEROLLBACK></GENERAL><FILES><FILE name=\"notes\">"
            "<ACTION type=\"download\"><LOCATION>" +
            run.Server().Url("notes.txt") +
            "</LOCATION></ACTION><ACTION type=\"copy\"><OLDLOCATION>%updatertemp%notes.txt"
            "</OLDLOCATION><NEWLOCATION>%approot%/notes.txt</NEWLOCATION><OVERWRITE>true"
            "</OVERWRITE></ACTION></FILE></FILES><POPUPMENU><ITEM><TEXT>Web site</TEXT>"
            "<LOCATION>http://127.0.0.1:9/</LOCATION></ITEM><ITEM><TEXT>-</TEXT></ITEM>"
            "<ITEM><TEXT>Read me</TEXT><LOCATION>%approot%/none.txt</LOCATION></ITEM>"
            "</POPUPMENU></UPDATEINFO>\n");
        run.WriteSettings("TestApp", "1.0");
        run.SetEnvironment("DISPLAY", display_.Name());
        run.SetEnvironment("KIVORA_RESTART_COMMAND", "/bin/true");
        // No session bus: without an address the bus library would start one
        // through a forked helper, which now and then hangs the start-up in
        // the sanitizer build; this test is about the ending.
        run.SetEnvironment("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        run.SetEnvironment("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");

        ChildResult result;
        std::atomic<bool> ended = false;
        std::thread updater([&] {
            result = run.Run({"-mode", "silent"});
            ended = true;
        });
        const bool installed = WaitUntil(
            [&] { return run.Log().find("task ready: TASK_INSTALL") != std::string::npos; }, 60s);
        // The balloon saying the update is in comes first: a window that
        // appears later is the menu.
        WaitUntil([&] { return !VisibleWindows(true).empty(); }, 5s);
        bool chosen = false;
        for (int attempt = 0; installed && !ended && attempt < 3; ++attempt) {
            chosen = ChooseExit() && WaitUntil([&] { return ended.load(); }, 20s);
        }
        updater.join();
        ASSERT_TRUE(installed) << "the update never got through its install (the program did "
                                  "not come as far as Exit):\n"
                               << run.Log() << result.err;
        ASSERT_TRUE(chosen) << "the icon's menu never opened";
        EXPECT_EQ(result.signal, 0) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find("AddressSanitizer"), std::string::npos) << result.err;
        const std::string log = run.Log();
        EXPECT_NE(log.find("finish update process"), std::string::npos) << log;
        EXPECT_NE(log.find("Update took"), std::string::npos) << "no footer:\n" << log;
        EXPECT_EQ(UpdateRun::Read(run.AppFolder() + "notes.txt"), "notes 2.0\n");
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace kivora::test
