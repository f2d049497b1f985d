/*
 * Checks how a running application is detected, asked to close and finally ended by force. Real
 * processes are started from a temporary folder, some of which ignore SIGTERM. Countdowns are
 * stepped by calling Tick by hand, or run by CloseApplication with shortened timing, so no test
 * waits for real seconds.
 */
#include <gtest/gtest.h>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "install/CloseApplicationCountdown.h"
#include "install/ProcessControl.h"
#include "platform/ProcessList.h"
#include "platform/TextCodec.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

class CloseApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and counter keep the name unique, so instances from another test or a
        // parallel run are not mistaken for this one.
        name = "KivoraTarget" + std::to_string(::getpid()) + "_" + std::to_string(counter_++);
        app = std::make_unique<FakeApp>(dir, name);
    }
    // Settings are shared by the whole process, and a test that sets the application location
    // would otherwise affect the next.
    void TearDown() override { CSettings::Instance().Reset(); }
    // Launches and waits until the process list shows it (it has executed).
    void LaunchRunning(int count, bool ignoreTerm) {
        for (int i = 0; i < count; ++i)
            app->Launch(ignoreTerm);
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ProcessList::FindByProgram(app->Path()).size() < static_cast<size_t>(count) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        // At least: a shell forking its next sleep shows up twice for a moment.
        ASSERT_GE(ProcessList::FindByProgram(app->Path()).size(), static_cast<size_t>(count));
        // The shell sets its trap right after it starts.
        std::this_thread::sleep_for(100ms);
    }

    // Members are destroyed in reverse order, so the application goes before the folder it was
    // created in.
    TempDir dir;
    std::string name;
    std::unique_ptr<FakeApp> app;
    static inline int counter_ = 0;
};

TEST_F(CloseApplicationTest, CountsDownAndForcesAnApplicationThatIgnoresTheRequest) {
    LaunchRunning(2, true);
    const std::string path = app->Path();
    // Matching needs the full path with exact case: neither the same name in another folder nor
    // its upper-case form in this one counts.
    for (const std::string& other :
         {"/opt/elsewhere/" + name, dir.str() + TextCodec::ToUpper(name)}) {
        EXPECT_FALSE(CProcessControl::IsApplicationRunning(other)) << "the same name elsewhere";
    }
    EXPECT_TRUE(CProcessControl::IsApplicationRunning(path));
    // A bare file name (an event action's FILENAME) is looked for in the
    // application folder.
    CSettings::Instance().SetAppLocation(dir.str() + "other-program");
    CPathResolver::Instance().FillFixedFolders();
    ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
    EXPECT_TRUE(CProcessControl::IsApplicationRunning(name));
    EXPECT_FALSE(CProcessControl::IsApplicationRunning(TextCodec::ToUpper(name)));
    // Three steps of 10 ms. The ticks leave 2, 1 and 0 seconds, and only the one reaching 0 forces
    // the end and returns true.
    CCloseApplicationCountdown countdown("Target", path, 3, 10ms);
    EXPECT_EQ(countdown.Title(), "Close Target");
    EXPECT_NE(countdown.Explanation().find("in 3 seconds"), std::string::npos);
    countdown.Start();
    EXPECT_FALSE(countdown.Tick());
    EXPECT_EQ(countdown.RemainingSeconds(), 2);
    EXPECT_EQ(countdown.Progress(), 1);
    EXPECT_NE(countdown.Explanation().find("in 2 seconds"), std::string::npos);
    EXPECT_FALSE(countdown.Tick());
    EXPECT_TRUE(CProcessControl::IsApplicationRunning(path)) << "SIGTERM was ignored";
    EXPECT_TRUE(countdown.Tick()) << "at 0 the application is ended by force";
    EXPECT_TRUE(app->WaitEnded(5s)) << "both instances are gone";
}

TEST_F(CloseApplicationTest, EndsAtTheNextTickWhenTheApplicationCloses) {
    LaunchRunning(1, false);
    CCloseApplicationCountdown countdown("", app->Path(), 60, 10ms);
    EXPECT_EQ(countdown.Name(), "application");
    countdown.Start();
    ASSERT_TRUE(app->WaitEnded(5s)) << "the polite request ends it";
    EXPECT_TRUE(countdown.Tick());
    // The tick finds the application gone and finishes without taking a second off, so all 60
    // remain.
    EXPECT_EQ(countdown.RemainingSeconds(), 60);
}

TEST_F(CloseApplicationTest, CloseApplicationWithoutAWindowPollsAndForces) {
    EXPECT_TRUE(CProcessControl::CloseApplication("Target", app->Path()))
        << "not running: true at once";
    LaunchRunning(1, true);
    CProcessControl::SetCountdownTiming(5, 10ms);
    EXPECT_TRUE(CProcessControl::CloseApplication("Target", app->Path()));
    // The timing is static and would carry over to later tests, so it is set back here. The check
    // before it is an EXPECT, which lets the test go on to this line even when it fails.
    CProcessControl::SetCountdownTiming(60, 1000ms);
    EXPECT_TRUE(app->WaitEnded(5s));
    EXPECT_TRUE(CProcessControl::CloseProcesses(app->Path(), true)) << "nothing left to close";
}

}  // namespace
}  // namespace kivora::test
