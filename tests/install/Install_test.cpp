#include "install/Install.h"
#include "core/PathResolver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/CopierResource.h"
#include "install/ProcessControl.h"
#include "platform/ProcessList.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class InstallTest : public InstallFixture {
  protected:
    void SetUp() override {
        InstallFixture::SetUp();
        CSettings::Instance().SetAppName("My App");
        CUpdateFile::Instance().selfUpdate = false;
        std::error_code ec;
        fs::remove(CPathResolver::Instance().CopierPath(), ec);
    }
    void TearDown() override {
        if (task) {
            task->Post(COMMAND_ID, COMMAND_CANCEL);
            task->WaitForever();
        }
        CProcessControl::SetCountdownTiming(60, 1000ms);
        InstallFixture::TearDown();
    }
    // Starts the task; `answer` replies to the questions it asks.
    void Start(std::function<void(RecordingOwner&, const Message&, WorkerThread&)> answer = {}) {
        task = WorkerThread::Create<CInstall>();
        std::weak_ptr<WorkerThread> weak = task;
        owner->onMessage = [answer, weak](RecordingOwner& o, const Message& m) {
            if (auto t = weak.lock(); t && answer)
                answer(o, m, *t);
        };
        task->SetOwner(owner);
        task->Start();
        task->Post(SETOWNER_ID);
        task->Post(COMMAND_ID, COMMAND_START);
    }
    // A running copy of the application that ignores SIGTERM.
    void RunApplication(FakeApp& app) {
        CSettings::Instance().SetAppLocation(app.Path());
        app.Launch(true);
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!CProcessControl::IsApplicationRunning(app.Path()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(100ms);  // the shell sets its trap
    }
    std::shared_ptr<CInstall> task;
};

TEST_F(InstallTest, AnEmptyUpdateRunsAllThreeSubStepsToTheEnd) {
    Start();
    auto done = owner->WaitFor(TASKCOMPLETE_ID);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->wParam, TASK_INSTALL);
    EXPECT_EQ(owner->Only(FILEPROGRESS_ID).back().wParam, 100);
    EXPECT_EQ(owner->Only(TOTALPROGRESS_ID).back().wParam, 100);
    EXPECT_TRUE(owner->Only(QUESTION_ID).empty()) << "close mode 1 checks nothing";
    EXPECT_FALSE(fs::exists(CPathResolver::Instance().CopierPath()))
        << "self-update off: no copier";
}

TEST_F(InstallTest, RelaysProgressAndNamesTheItemInErrors) {
    dir.Write("new/a.bin", std::string(3 * 1024 * 1024, 'a'));
    CFileData file;
    file.name = "a.bin";
    FileAction copy;
    copy.type = FileAction::kCopy;
    copy.oldLocation = P("new/a.bin");
    copy.newLocation = P("app/a.bin");
    copy.overwrite = true;
    file.actions = {copy};
    CUpdateFile::Instance().AddFile(file);
    CUpdateFile::Instance().AddIni({P("app/app.ini"), "S", "K", "v"});
    CUpdateFile::Instance().AddRegistry(
        {"dword", "HKEY_CURRENT_USER\\Software\\InstallTest\\N", "1"});
    Start();
    ASSERT_TRUE(owner->WaitFor(TASKCOMPLETE_ID));
    auto totals = owner->Only(TOTALPROGRESS_ID);
    ASSERT_GE(totals.size(), 3u);
    // Relayed only when the value changes, rising; the completion posts 100 once more.
    for (size_t i = 1; i + 1 < totals.size(); ++i) {
        EXPECT_GT(totals[i].wParam, totals[i - 1].wParam);
    }
    EXPECT_EQ(totals.back().wParam, 100);
    auto items = owner->Only(FILEPROGRESS_ID);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().text, "a.bin (copy)");
    EXPECT_EQ(TempDir::Read(dir / "app/a.bin").size(), 3u * 1024 * 1024);

    CUpdateFile::Instance().Clear();
    CUpdateFile::Instance().selfUpdate = false;
    CFileData bad;
    bad.name = "tool";
    FileAction run;
    run.type = FileAction::kRun;
    run.location = P("missing-tool");
    bad.actions = {run};
    CUpdateFile::Instance().AddFile(bad);
    task->WaitForever();
    owner = WorkerThread::Create<RecordingOwner>();
    owner->Start();
    Start();
    auto error = owner->WaitFor(ERROR_ID);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->wParam, ERROR_FILENOTFOUND);
    EXPECT_EQ(error->text, "tool (execute)") << "the install task names the current item";
}

TEST_F(InstallTest, ARefusedCloseEndsBeforeAnyChange) {
    FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + "a");
    RunApplication(app);
    CUpdateFile::Instance().closeMode = 0;
    CUpdateFile::Instance().AddIni({P("app/app.ini"), "S", "K", "v"});
    Start([](RecordingOwner&, const Message& m, WorkerThread& t) {
        if (m.id == QUESTION_ID)
            t.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_NO);
    });
    auto error = owner->WaitFor(ERROR_ID);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->wParam, ERROR_CLOSEAPP);
    EXPECT_EQ(error->text, "My App");
    auto question = owner->Only(QUESTION_ID).at(0);
    EXPECT_EQ(question.wParam, QUESTION_CLOSEAPP);
    EXPECT_EQ(question.text, "My App");
    ASSERT_TRUE(task->Wait(10s));
    EXPECT_FALSE(fs::exists(dir / "app/app.ini"));
    EXPECT_TRUE(owner->Only(TASKCOMPLETE_ID).empty());
}

TEST_F(InstallTest, AnAcceptedCloseForcesTheApplicationAndInstalls) {
    FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + "b");
    RunApplication(app);
    CUpdateFile::Instance().closeMode = 0;
    CUpdateFile::Instance().selfUpdate = true;
    CProcessControl::SetCountdownTiming(3, 20ms);
    Start([](RecordingOwner&, const Message& m, WorkerThread& t) {
        if (m.id == QUESTION_ID)
            t.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_YES);
    });
    ASSERT_TRUE(owner->WaitFor(TASKCOMPLETE_ID, 20s));
    EXPECT_TRUE(app.WaitEnded(5s)) << "SIGTERM ignored, SIGKILL after the count-down";
    EXPECT_TRUE(owner->Only(ERROR_ID).empty());

    const std::string copier = CPathResolver::Instance().CopierPath();
    ASSERT_TRUE(fs::exists(copier));
    EXPECT_EQ(ModeOf(copier) & 0111, 0111) << "the copier can be run";
    EXPECT_EQ(TempDir::Read(copier), std::string(EmbeddedCopier()));
    EXPECT_EQ(TempDir::Read(copier),
              TempDir::Read(std::string(KIVORA_BINARY_DIR) + "/UpdaterCopy"));
}

TEST_F(InstallTest, UserModeAsksAgainWhileTheApplicationRuns) {
    FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + "c");
    RunApplication(app);
    CUpdateFile::Instance().closeMode = 5;
    std::atomic<int> asked{0};
    FakeApp* running = &app;
    Start([&asked, running](RecordingOwner&, const Message& m, WorkerThread& t) {
        if (m.id != QUESTION_ID)
            return;
        if (++asked == 2) {
            running->KillAll();  // the user closes it by hand before confirming
        }
        t.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_YES);
    });
    ASSERT_TRUE(owner->WaitFor(TASKCOMPLETE_ID, 20s));
    EXPECT_EQ(asked.load(), 2);
}

}  // namespace
}  // namespace kivora::test
