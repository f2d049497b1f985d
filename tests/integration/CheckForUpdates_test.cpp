// "kivoraupdater -checkforupdates" run as a user runs it, against a
// description served by a loopback nginx.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/CheckTaskRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/SuiteServer.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

class CheckForUpdatesRunTest : public SuiteServer<LoopbackNginx> {
  protected:
    static void SetUpTestSuite() {
        SuiteServer::SetUpTestSuite();
        server->AddFile("newer/UpdateInfo.xml", CheckDescription("1.1.0.0"));
        server->AddFile("equal/UpdateInfo.xml", CheckDescription("1.0.0.0"));
    }
    void SetUp() override {
        // The direct connection keeps proxy variables of the machine away.
        folder_.Write("KivoraUpdate.ini",
                      "[APPLICATION]\nNAME=CheckRunApp\nVERSION=1.0.0.0\n"
                      "[PROXY]\nTYPE=directconnection\n");
    }

    ChildResult Check(const std::string& location) {
        ChildOptions options;
        options.workingDirectory = folder_.path().string();
        options.environment = {
            {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_ID", "test"}};
        options.deadline = std::chrono::seconds(30);
        return RunChild({UpdaterBinary(), "-checkforupdates", "-updatefile", location}, options);
    }
    bool LogExists() const { return std::filesystem::exists(folder_ / "UpdaterLog.Log"); }

    TempDir folder_;
};

TEST_F(CheckForUpdatesRunTest, ExitCodeTellsTheCallerWhetherToUpdate) {
    struct Case {
        const char* what;
        std::string location;
        int exitCode;
        const char* out;  // only a new version has a cost to tell
    } cases[] = {
        {"served version is newer", server->Url("newer/UpdateInfo.xml"), 1,
         "new version 1.1.0.0: 0 bytes to fetch in 0 downloads, 0 of them patches (0 bytes)\n"},
        {"served version is equal", server->Url("equal/UpdateInfo.xml"), 2, ""},
        {"server unreachable",
         "http://127.0.0.1:" + std::to_string(CheckClosedPort()) + "/UpdateInfo.xml", -1, ""},
    };
    for (const Case& c : cases) {
        const ChildResult result = Check(c.location);
        EXPECT_FALSE(result.timedOut) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.err;
        // RunChild gives the shell's 255 as -1; an empty error output shows
        // that it was the exit code and not a crash.
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_FALSE(LogExists()) << c.what << ": the background check writes no log";
    }
}

}  // namespace
}  // namespace kivora::test
