// "kivoraupdater -checkforupdates" run as a user runs it, against a
// description served by a loopback nginx.
#include <gtest/gtest.h>

#include <filesystem>

#include "description/InstallationId.h"
#include "description/Rollout.h"
#include "tests/support/CheckTaskRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/SuiteServer.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

// Puts descriptions on a server shared by the suite, starts the updater as a child process on one
// of them and judges it by its exit code and output. Each test gets its own folder_, where SetUp
// writes the settings of an installed 1.0.0.0. Check ties a run to them only through the working
// directory, as no argument names them. The second test also passes a state folder, to choose the
// installation a run belongs to.
class CheckForUpdatesRunTest : public SuiteServer<LoopbackNginx> {
  protected:
    // This hides the base's function of the same name, so it has to call that one itself, before
    // it uses server.
    static void SetUpTestSuite() {
        SuiteServer::SetUpTestSuite();
        server->AddFile("newer/UpdateInfo.xml", CheckDescription("1.1.0.0"));
        server->AddFile("equal/UpdateInfo.xml", CheckDescription("1.0.0.0"));
        // Each of the three offers a version newer than the installed one, so only the rollout can
        // turn the answer to no.
        for (const char* percent : {"0", "50", "100"}) {
            server->AddFile(std::string("rollout") + percent + "/UpdateInfo.xml",
                            CheckDescription("1.1.0.0", {}, false, false,
                                             std::string("<ROLLOUT>") + percent + "</ROLLOUT>"));
        }
    }
    void SetUp() override {
        // The direct connection keeps proxy variables of the machine away.
        folder_.Write("KivoraUpdate.ini",
                      "[APPLICATION]\nNAME=CheckRunApp\nVERSION=1.0.0.0\n"
                      "[PROXY]\nTYPE=directconnection\n");
    }

    ChildResult Check(const std::string& location, const std::string& stateHome = {}) {
        ChildOptions options;
        options.workingDirectory = folder_.path().string();
        options.environment = {
            {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_ID", "test"}};
        if (!stateHome.empty()) {
            options.environment["XDG_STATE_HOME"] = stateHome;
        }
        options.deadline = std::chrono::seconds(30);
        return RunChild({UpdaterBinary(), "-checkforupdates", "-updatefile", location}, options);
    }
    // The folder is new for each test but shared by the cases of a table, so a log written by one
    // case fails the later ones too.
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

TEST_F(CheckForUpdatesRunTest, InstallationOutsideTheRolloutSeesNoNewVersion) {
    // Two installations, one on each side of a 50% rollout.
    TempDir states;
    std::string inside, outside;
    // Each identifier replaces the last one on its side of 50, and the loop ends once both sides
    // have one. Application name and version must match the settings and the served description,
    // or the places computed here mean nothing for the run.
    for (int i = 0; inside.empty() || outside.empty(); ++i) {
        std::string id = std::to_string(100000 + i);
        id.insert(0, CInstallationId::kDigits - id.size(), 'a');
        (CRollout::Place(id, "CheckRunApp", "1.1.0.0") < 50 ? inside : outside) = id;
    }
    for (const std::string& id : {inside, outside}) {
        states.Write(id + "/kivora/installation-id", id + "\n");
    }
    // The outer shares get the identifier from the harder side: a place below 50 must still be
    // refused at 0, and one of 50 or more accepted at 100.
    struct Case {
        const char* what;
        const char* folder;
        const std::string& id;
        int exitCode;
    } cases[] = {
        {"rollout 0", "rollout0", inside, 2},
        {"rollout 50, inside", "rollout50", inside, 1},
        {"rollout 50, outside", "rollout50", outside, 2},
        {"rollout 100", "rollout100", outside, 1},
    };
    for (const Case& c : cases) {
        const ChildResult result =
            Check(server->Url(std::string(c.folder) + "/UpdateInfo.xml"), (states / c.id).string());
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.err;
    }
}

}  // namespace
}  // namespace kivora::test
