// Qt is loaded only for the visible modes: the real program under a real X
// server (Xvfb), with the dynamic loader reporting every library it opens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/TextCodec.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateRun.h"
#include "tests/support/XvfbDisplay.h"

namespace kivora::test {
namespace {

// The tests run the updater in chosen environments and read its standard error, its log and its
// windows to tell which libraries were opened and how the run ended. With LD_DEBUG=files the
// loader names the files it opens on standard error, where a search for libQt6 shows whether Qt
// came in. For the windowed run, WaitForWindow finds a window's id through xdotool and PressReturn
// sends the key to it. Several tests aim the update address at a free local port, so that the run
// ends on a failed connection without needing a server.
bool LoadsQt(const ChildResult& r) {
    return r.err.find("libQt6") != std::string::npos;
}

constexpr const char* kXdotool = "/usr/bin/xdotool";

// xdotool on `display`, with a deadline of its own so that a lost window
// cannot hold the test.
bool Xdotool(const std::string& display, const std::vector<std::string>& args,
             std::string* output = nullptr) {
    // env sets DISPLAY for xdotool alone and leaves this process's environment as it is; timeout
    // ends the command after 10 seconds.
    std::vector<std::string> argv{"/usr/bin/timeout", "10", "/usr/bin/env", "DISPLAY=" + display,
                                  kXdotool};
    argv.insert(argv.end(), args.begin(), args.end());
    return LoopbackProcess::Run(argv, output);
}

// The window called exactly `title`, once it is shown; empty at the deadline.
std::string WaitForWindow(const std::string& display, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string found;
        // xdotool takes the name as a regular expression, hence the anchors. A title with
        // characters special to such expressions would have to be escaped first.
        if (Xdotool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"}, &found) &&
            !found.empty()) {
            // The ids come one to a line; with several matches the first is taken.
            return found.substr(0, found.find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Return pressed in the window `id` (the default button there).
bool PressReturn(const std::string& display, const std::string& id) {
    // With --sync the key waits until the window has the focus; otherwise it could go to another
    // window. True means that xdotool succeeded, not that the program acted on the key.
    return Xdotool(display, {"windowfocus", "--sync", id, "key", "Return"});
}

class UiLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(display_.Start()) << "Xvfb is needed"; }

    // The program in `folder` with a display, Qt's platform left to choose,
    // and the loader listing the files it loads on standard error.
    ChildResult Run(const std::string& folder, const std::vector<std::string>& args,
                    const std::string& display) {
        std::vector<std::string> argv{UpdaterBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.workingDirectory = folder;
        options.environment = {{"DISPLAY", display},
                               {"QT_QPA_PLATFORM", ""},
                               {"XDG_SESSION_ID", "test"},
                               {"LD_DEBUG", "files"}};
        options.deadline = std::chrono::seconds(60);
        return RunChild(argv, options);
    }

    XvfbDisplay display_;
    TempDir folder_;
};

TEST_F(UiLoadingTest, TheProgramLinksNoLibraryItLoadsOnFirstUse) {
    std::string dynamic;
    ASSERT_TRUE(LoopbackProcess::Run({"/usr/bin/readelf", "-d", UpdaterBinary()}, &dynamic));
    // Shows that readelf listed something; on empty output the checks below would pass without
    // proving anything.
    EXPECT_NE(dynamic.find("NEEDED"), std::string::npos);
    // Qt comes with the first window, libcurl with the first transfer and
    // libcrypto with the first digest, cipher or signature check.
    for (const char* library : {"libQt", "libcurl", "libcrypto"}) {
        EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;
    }
}

TEST_F(UiLoadingTest, ALibcurlThatCannotBeLoadedEndsTheCheckWithAnError) {
    TempDir libraries;
    // LD_LIBRARY_PATH is searched before the system's folders, so the loader meets this text file
    // first and fails on it, even where a real libcurl is installed.
    libraries.Write("libcurl.so.4", "not a library");
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(LoopbackProcess::FreePort()) + "/UpdateInfo.xml";
    folder_.Write("KivoraUpdate.ini", "[APPLICATION]\nNAME=NoCurlApp\n[UPDATEINFO]\nURL=" + closed +
                                          "\n[PROXY]\nTYPE=directconnection\n");
    ChildOptions options;
    options.workingDirectory = folder_.str();
    options.environment = {
        {"DISPLAY", ""}, {"XDG_SESSION_ID", "test"}, {"LD_LIBRARY_PATH", libraries.str()}};
    const ChildResult hidden = RunChild({UpdaterBinary(), "-mode", "hidden"}, options);
    EXPECT_EQ(hidden.exitCode, 0) << hidden.err;
    // The log is UTF-16LE and has to be converted before plain text can be found in it.
    const std::string log =
        TextCodec::Utf16LeBytesToUtf8(TempDir::Read(folder_ / "UpdaterLog.Log"));
    EXPECT_NE(log.find("libcurl could not be loaded: "), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;

    const ChildResult check = RunChild({UpdaterBinary(), "-checkforupdates"}, options);
    // An exit status keeps only the low eight bits, so -1 arrives as 255; the mask accepts either
    // form.
    EXPECT_EQ(check.exitCode & 0xff, 0xff) << "the check failed: -1";
}

TEST_F(UiLoadingTest, HiddenUpdatesAndTheBackgroundCheckLoadNoQtWithADisplay) {
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(LoopbackProcess::FreePort()) + "/UpdateInfo.xml";
    folder_.Write("KivoraUpdate.ini", "[APPLICATION]\nNAME=UiLoadingApp\n[UPDATEINFO]\nURL=" +
                                          closed + "\n[PROXY]\nTYPE=directconnection\n");
    const ChildResult hidden = Run(folder_.str(), {"-mode", "hidden"}, display_.Name());
    EXPECT_EQ(hidden.exitCode, 0);
    // Without this, a silent loader would make the check for Qt below pass by itself.
    EXPECT_NE(hidden.err.find("libcurl"), std::string::npos) << "the loader did not report";
    EXPECT_FALSE(LoadsQt(hidden));

    const ChildResult check = Run(folder_.str(), {"-checkforupdates"}, display_.Name());
    EXPECT_EQ(check.exitCode & 0xff, 0xff) << "no connection: -1";
    EXPECT_FALSE(LoadsQt(check));
}

TEST_F(UiLoadingTest, AVisibleModeOnAnUnusableDisplayEndsWithoutAborting) {
    folder_.Write("KivoraUpdate.ini", "[APPLICATION]\nNAME=UiLoadingNoDisplay\n");
    // DISPLAY is not empty here but names a display without a server, so the failure comes from
    // connecting, not from a missing setting.
    const ChildResult r = Run(folder_.str(), {"-mode", "full"}, XvfbDisplay::UnusedName());
    // The loader's listing is long, so only the last 2000 characters are shown: of 5000, those
    // from 3000 on. A shorter text is shown whole.
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    const std::string line = "no user interface for mode \"full\", update process ends";
    EXPECT_NE(r.err.find(line), std::string::npos);
    const std::string log =
        TextCodec::Utf16LeBytesToUtf8(TempDir::Read(folder_ / "UpdaterLog.Log"));
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(UiLoadingTest, AHiddenUpdateClosesTheApplicationWithoutAskingOrLoadingQt) {
    UpdateRun run;
    ASSERT_TRUE(run.StartServer());
    run.SetAppProgram("bin/uiloading-app");
    // A copy of sleep under the application's name gives the close action a real process to find
    // by its file name.
    run.AddAppFile("bin/uiloading-app", TempDir::Read("/bin/sleep"), 0755);
    run.ServeDescription(R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <EVENTS><ONNEWVERSION><ACTION type="closeapplication"><TITLE>Loading App</TITLE>
    <FILENAME>uiloading-app</FILENAME><ASKUSER>true</ASKUSER></ACTION></ONNEWVERSION></EVENTS>
</UPDATEINFO>
)");
    run.WriteSettings("TestApp", "1.0");
    LoopbackProcess app;
    ASSERT_TRUE(app.Start({run.AppProgram(), "600"}, (folder_ / "app.log").string()));

    run.SetEnvironment("DISPLAY", display_.Name());
    run.SetEnvironment("QT_QPA_PLATFORM", "");
    run.SetEnvironment("LD_DEBUG", "files");
    const ChildResult r = run.Run({"-appname", "TestApp", "-mode", "hidden"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(LoadsQt(r));
    // Left alone it would sleep for 600 seconds, so its being gone means that the update closed
    // it, although the description asks for the user's consent.
    EXPECT_FALSE(app.IsAlive()) << run.Log();
    EXPECT_NE(run.Log().find("handle eventaction CLOSEAPPLICATION"), std::string::npos);
}

// The windowed start as users see it: the real program shows the wizard's
// first page, Next checks, and the server error ends the run.
TEST_F(UiLoadingTest, AFullModeRunShowsTheWizardAndEndsOnTheServerError) {
    if (!std::filesystem::exists(kXdotool)) {
        GTEST_SKIP() << "xdotool is needed (scripts/install-deps.sh installs it)";
    }
    UpdateRun run;
    run.WriteSettings("WizardStartApp", "1.0");
    run.SetEnvironment("DISPLAY", display_.Name());
    run.SetEnvironment("QT_QPA_PLATFORM", "");
    run.SetEnvironment("LSAN_OPTIONS", "suppressions=" KIVORA_SOURCE_DIR "/tests/lsan.supp");
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(LoopbackProcess::FreePort()) + "/UpdateInfo.xml";
    ChildResult r;
    // Run returns only when the program has ended, so it needs its own thread while this one works
    // the windows. The result may be read only after the join.
    std::thread updater([&] {
        r = run.Run({"-appname", "WizardStartApp", "-mode", "full", "-updatefile", closed});
    });
    const std::string wizard =
        WaitForWindow(display_.Name(), "kivoraupdater - Update WizardStartApp");
    // Each step runs only if the one before it succeeded, so a missing window does not cost
    // another full wait for the next.
    const bool next = !wizard.empty() && PressReturn(display_.Name(), wizard);
    const std::string error = next ? WaitForWindow(display_.Name(), "Can't connect to server") : "";
    const bool closedError = !error.empty() && PressReturn(display_.Name(), error);
    // The wizard stays, saying that nothing was updated; Return is its Finish.
    const bool finished = closedError && PressReturn(display_.Name(), wizard);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable would end the whole test program.
    updater.join();
    ASSERT_FALSE(wizard.empty()) << "no wizard\n" << run.Log();
    EXPECT_TRUE(closedError) << run.Log();
    EXPECT_TRUE(finished) << run.Log();
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    const std::string log = run.Log();
    EXPECT_NE(log.find("create new user interface: FULL MODE"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: server"), std::string::npos) << log;
    // The run failed before anything was installed, so there must be nothing to roll back.
    EXPECT_EQ(log.find("TASK_ROLLBACK"), std::string::npos) << log;
}

}  // namespace
}  // namespace kivora::test
