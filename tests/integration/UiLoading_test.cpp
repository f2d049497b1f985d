// Qt is loaded only for the visible modes: the real program under a real X
// server (Xvfb), with the dynamic loader reporting every library it opens.
#include <gtest/gtest.h>

#include <string>

#include "platform/TextCodec.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateRun.h"
#include "tests/support/XvfbDisplay.h"

namespace kivora::test {
namespace {

bool LoadsQt(const ChildResult& r) {
    return r.err.find("libQt6") != std::string::npos;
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

TEST_F(UiLoadingTest, TheProgramLinksNoQt) {
    std::string dynamic;
    ASSERT_TRUE(LoopbackProcess::Run({"/usr/bin/readelf", "-d", UpdaterBinary()}, &dynamic));
    EXPECT_NE(dynamic.find("NEEDED"), std::string::npos);
    EXPECT_EQ(dynamic.find("libQt"), std::string::npos) << dynamic;
}

TEST_F(UiLoadingTest, HiddenUpdatesAndTheBackgroundCheckLoadNoQtWithADisplay) {
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(LoopbackProcess::FreePort()) + "/UpdateInfo.xml";
    folder_.Write("KivoraUpdate.ini", "[APPLICATION]\nNAME=UiLoadingApp\n[UPDATEINFO]\nURL=" +
                                          closed + "\n[PROXY]\nTYPE=directconnection\n");
    const ChildResult hidden = Run(folder_.str(), {"-mode", "hidden"}, display_.Name());
    EXPECT_EQ(hidden.exitCode, 0);
    EXPECT_NE(hidden.err.find("libcurl"), std::string::npos) << "the loader did not report";
    EXPECT_FALSE(LoadsQt(hidden));

    const ChildResult check = Run(folder_.str(), {"-checkforupdates"}, display_.Name());
    EXPECT_EQ(check.exitCode & 0xff, 0xff) << "no connection: -1";
    EXPECT_FALSE(LoadsQt(check));
}

TEST_F(UiLoadingTest, AVisibleModeOnAnUnusableDisplayEndsWithoutAborting) {
    folder_.Write("KivoraUpdate.ini", "[APPLICATION]\nNAME=UiLoadingNoDisplay\n");
    const ChildResult r = Run(folder_.str(), {"-mode", "full"}, XvfbDisplay::UnusedName());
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
    EXPECT_FALSE(app.IsAlive()) << run.Log();
    EXPECT_NE(run.Log().find("handle eventaction CLOSEAPPLICATION"), std::string::npos);
}

}  // namespace
}  // namespace kivora::test
