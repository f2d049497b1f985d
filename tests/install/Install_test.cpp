/*
 * Runs the whole install task on its own thread and checks what it reports and what it leaves on
 * disk. Start() connects a new CInstall to the recording owner and posts the start command; the
 * tests then wait for completion, error or question messages. Questions are answered on the
 * owner's thread through a callback. Some tests launch a process that ignores SIGTERM as the
 * application to be closed. The count-down timing is shared by the whole process, so tear-down
 * stops the task before restoring it.
 */
#include "install/Install.h"
#include "core/PathResolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "description/EventTable.h"
#include "description/SelfUpdateInfo.h"
#include "install/CopierResource.h"
#include "install/ProcessControl.h"
#include "platform/ProcessList.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/EngineLogFile.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class InstallTest : public InstallFixture {
  protected:
    void SetUp() override {
        // The base set-up comes first because it resets the settings and would undo the name set
        // below.
        InstallFixture::SetUp();
        // A fixed name replaces the fixture's unique one, since the tests compare message and log
        // texts with it.
        CSettings::Instance().SetAppName("My App");
        CUpdateFile::Instance().selfUpdate = false;
        std::error_code ec;
        // A copier left by an earlier test would break the check that none is made when
        // self-update is off.
        fs::remove(CPathResolver::Instance().CopierPath(), ec);
    }
    void TearDown() override {
        // The task is stopped before the timing and the owner, both of which it may still be
        // using. Tests that end and reset the task themselves skip this.
        if (task) {
            task->Post(COMMAND_ID, COMMAND_CANCEL);
            task->WaitForever();
        }
        CProcessControl::SetCountdownTiming(60, 1000ms);
        InstallFixture::TearDown();
    }
    // Starts the task; `answer` replies to the questions it asks.
    void Start(std::function<void(RecordingOwner&, const Message&, WorkerThread&)> answer = {}) {
        task = WorkerThread::Create<CInstall>(TestRun());
        // The callback is stored in the owner, so a strong pointer there would keep the task alive
        // after task.reset(). If the task is gone, a late question is simply not answered.
        std::weak_ptr<WorkerThread> weak = task;
        // Set before the task starts, because the owner's thread reads onMessage without a lock
        // and it must not change while messages arrive.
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
        // fork() returns before the child has become the application, so this polls until the
        // process can be found by its path, for at most 5 s.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!CProcessControl::IsApplicationRunning(app.Path()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(100ms);  // the shell sets its trap
    }
    // A fresh owner with no messages (for tests that run the task again).
    void RenewOwner() {
        // The old thread has to end before its owner is replaced, so no callback of the last run
        // is still at work when the next one starts.
        owner->Quit();
        owner->WaitForever();
        owner = WorkerThread::Create<RecordingOwner>();
        owner->Start();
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
    // Three mebibytes give the copy enough to do to report progress on the way, not just at its
    // end.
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
        // Strictly greater, so a value relayed twice in a row fails here.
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
    // The first task has to be over before its owner is replaced and Start() overwrites `task`.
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
    // This is the change that must not happen: the missing app.ini below shows that the refusal
    // came before any work.
    CUpdateFile::Instance().AddIni({P("app/app.ini"), "S", "K", "v"});
    Start([](RecordingOwner&, const Message& m, WorkerThread& t) {
        // The answer carries the question's own id in wParam, so the task can tell which question
        // it belongs to.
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
    // Waiting for the thread to end makes the two checks below final, since no later step can
    // still write the file or report completion.
    ASSERT_TRUE(task->Wait(10s));
    EXPECT_FALSE(fs::exists(dir / "app/app.ini"));
    EXPECT_TRUE(owner->Only(TASKCOMPLETE_ID).empty());
}

TEST_F(InstallTest, AnAcceptedCloseForcesTheApplicationAndInstalls) {
    FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + "b");
    RunApplication(app);
    CUpdateFile::Instance().closeMode = 0;
    CUpdateFile::Instance().selfUpdate = true;
    // Three periods of 20 ms make the count-down about 60 ms long instead of a minute.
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
    EXPECT_EQ(ModeOf(copier), 0700u) << "the copier can be run, by us alone";
    // The written copier is compared with the embedded bytes and then with the built program, so
    // an embedded copy that is out of date also fails.
    EXPECT_EQ(TempDir::Read(copier), std::string(EmbeddedCopier()));
    EXPECT_EQ(TempDir::Read(copier),
              TempDir::Read(std::string(KIVORA_BINARY_DIR) + "/UpdaterCopy"));
}

TEST_F(InstallTest, UserModeAsksAgainWhileTheApplicationRuns) {
    FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + "c");
    RunApplication(app);
    CUpdateFile::Instance().closeMode = 5;
    // Atomic because the owner's thread counts and the test's thread reads.
    std::atomic<int> asked{0};
    FakeApp* running = &app;
    Start([&asked, running](RecordingOwner&, const Message& m, WorkerThread& t) {
        if (m.id != QUESTION_ID)
            return;
        // The first "yes" is given while the application still runs, so the task has to ask again.
        // On the second question the process is ended before the answer is posted; the other way
        // round, the task could still find it running and ask a third time.
        if (++asked == 2) {
            running->KillAll();  // the user closes it by hand before confirming
        }
        t.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_YES);
    });
    ASSERT_TRUE(owner->WaitFor(TASKCOMPLETE_ID, 20s));
    EXPECT_EQ(asked.load(), 2);
}

// The hidden mode answers yes without asking anyone: the task waits for the
// user to close the application, checking once a period, never asking again.
TEST_F(InstallTest, UserModeWithoutAWindowWaitsForTheApplicationToClose) {
    struct Case {
        const char* what;
        bool closedByUser;
        const char* lastLine;
    } cases[] = {
        {"closed during the wait", true, "CInstall - My App was closed"},
        {"still open at the end", false, "CInstall - My App is still running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineLogFile log(dir / (std::string(c.what) + ".log"));
        // The first letter of the case, c or s, keeps the process names of the two rounds apart.
        FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + c.what[0]);
        RunApplication(app);
        CUpdateFile::Instance().closeMode = 5;
        // The wait lasts 50 periods of 20 ms, about one second. The expected log line still says
        // 50 s, because the text gives the number of periods, which are seconds only at 1000 ms
        // each.
        CProcessControl::SetCountdownTiming(50, 20ms);
        std::atomic<int> asked{0};
        const bool close = c.closedByUser;
        Start([&asked, &app, close](RecordingOwner&, const Message& m, WorkerThread& t) {
            if (m.id != QUESTION_ID)
                return;
            ++asked;
            // The extra flag marks a "yes" that no person gave. Without it, the same close mode
            // asks again, as the test above shows.
            t.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_YES, ANSWER_UNATTENDED);
            if (close)
                app.KillAll();
        });
        const auto end = owner->WaitForAny({TASKCOMPLETE_ID, ERROR_ID}, 20s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->id, close ? TASKCOMPLETE_ID : ERROR_ID);
        if (!close) {
            EXPECT_EQ(end->wParam, ERROR_CLOSEAPP);
        }
        ASSERT_TRUE(task->Wait(20s));
        task.reset();
        EXPECT_EQ(asked.load(), 1) << "asked again and again";
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(ContainsInOrder(
            lines, {"CInstall - waiting for the user to close My App (at most 50 s)", c.lastLine}))
            << ::testing::PrintToString(lines);
        // The old callback refers to this round's `asked` and `app`, so its owner has to go before
        // they leave scope.
        RenewOwner();
    }
}

TEST_F(InstallTest, AStoppedTaskDoesNotWaitOutTheUser) {
    FakeApp app(dir, "KivoraInstallApp" + std::to_string(::getpid()) + "s");
    RunApplication(app);
    CUpdateFile::Instance().closeMode = 5;
    // 3600 periods of one second make an hour, so the task can end within the 10 s below only by
    // reacting to the stop.
    CProcessControl::SetCountdownTiming(3600, 1000ms);
    Start([](RecordingOwner&, const Message& m, WorkerThread& t) {
        if (m.id == QUESTION_ID)
            t.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_YES, ANSWER_UNATTENDED);
    });
    ASSERT_TRUE(owner->WaitFor(QUESTION_ID));
    task->Post(COMMAND_ID, COMMAND_CANCEL);
    task->Quit();
    EXPECT_TRUE(task->Wait(10s)) << "the wait for the user ignores the quit";
    EXPECT_TRUE(owner->Only(TASKCOMPLETE_ID).empty());
}

// A copier or staged updater name held by something that is not ours skips
// the self-update: the staged updater is not made and the copier is never run.
TEST_F(InstallTest, ANameHeldByAnotherUserSkipsTheSelfUpdate) {
    const std::string copier = CPathResolver::Instance().CopierPath();
    const std::string staged = CSelfUpdateInfo::StagedExecutable();
    // `needsRoot` also means that the planted file is given to another user; `skipped` is the
    // outcome expected of the self-update.
    struct Case {
        const char* what;
        std::string planted;
        bool needsRoot;
        bool skipped;
    } cases[] = {
        {"nothing planted", "", false, false},
        {"an old copier of ours", copier, false, false},
        {"another user's copier", copier, true, true},
        {"another user's staged updater", staged, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // giving a file away needs root
        }
        std::error_code ec;
        // Both names are cleared first, so that a round meets only the file it plants itself.
        fs::remove(copier, ec);
        fs::remove(staged, ec);
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CUpdateFile::Instance().selfUpdate = true;
        CSelfUpdateInfo::Instance().PrepareSelfUpdate(TestRun(), "http://127.0.0.1:9/u.zip",
                                                      "/opt/u/kivoraupdater");
        if (!c.planted.empty()) {
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before its owner is changed.
            std::ofstream(c.planted) << "#!/bin/sh\necho planted\n";
            if (c.needsRoot) {
                // The test runs as root at this point, so giving the file to a different user
                // makes it foreign to the install.
                ASSERT_EQ(::chown(c.planted.c_str(), 65534, 65534), 0);
            }
        }
        // Messages of the last round would satisfy WaitForAny() at once, before the new task has
        // done anything.
        RenewOwner();
        EngineLogFile log(dir / "placement.log");
        Start();
        // The package was never downloaded: the install itself fails or ends.
        ASSERT_TRUE(owner->WaitForAny({TASKCOMPLETE_ID, ERROR_ID}));
        task->Post(COMMAND_ID, COMMAND_CANCEL);
        ASSERT_TRUE(task->Wait(20s));
        task.reset();

        // The description was emptied at the start of the round and no test file was added, so
        // entry 0 is the self-update's own.
        const CFileData& entry = *CUpdateFile::Instance().File(0);
        EXPECT_EQ(entry.needsUpdate, !c.skipped);
        const auto& onClose = CEventTable::Instance().Slot(EVENT_ONCLOSE).actions;
        EXPECT_EQ(onClose.size(), c.skipped ? 0u : 1u) << "the copier is run on close";
        const auto lines = log.Lines();
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                              [](const std::string& l) {
                                  return l.find("self-update skipped") != std::string::npos;
                              }),
                  c.skipped);
        if (!c.skipped) {
            EXPECT_EQ(TempDir::Read(copier), std::string(EmbeddedCopier()));
            // symlink_status() does not follow links, so a link to a regular file would not pass
            // as the staged updater.
            EXPECT_EQ(fs::symlink_status(staged).type(), fs::file_type::regular);
        } else if (c.planted == copier) {
            EXPECT_EQ(TempDir::Read(copier), "#!/bin/sh\necho planted\n") << "left alone";
        }
        fs::remove(c.planted, ec);
    }
}

}  // namespace
}  // namespace kivora::test
