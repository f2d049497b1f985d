// Whole updates in the hidden mode: the engine and CModeHidden decide every
// step, scripted threads stand in for the tasks.
#include <algorithm>

#include "core/PathResolver.h"
#include "tests/process/EngineFixture.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

using Lines = std::vector<std::string>;

// The three flags say what content the update offers. startedTasks is compared with the log and
// firedEvents with the recorded events, both in exact order.
struct ContentCase {
    const char* name;
    bool page, agreement, sections;
    Lines startedTasks;
    Lines firedEvents;
};
// GoogleTest uses this operator to print the parameter of a failed case. Without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ContentCase& c) {
    return out << c.name;
}

class HiddenRunTest : public EngineTest, public ::testing::WithParamInterface<ContentCase> {};

// The log lists seven started tasks, but only three of them get a thread: 1 is the version check,
// 6 the download and 7 the install. The tasks in between are settled by the engine and the window
// alone.
TEST_P(HiddenRunTest, RunsTheTasksInOrderAndFiresTheirEvents) {
    const ContentCase& c = GetParam();
    // Content and event markers have to be in place before Start, because the engine begins to use
    // them at once.
    FillContent(c.page, c.agreement, c.sections);
    MarkEvents();
    Start("hidden");
    ASSERT_TRUE(Ended());

    EXPECT_EQ(StartedTasks(LogLines()), c.startedTasks);
    EXPECT_EQ(Fired(), c.firedEvents);
    EXPECT_EQ(tasks_.Started(), (std::vector<int64_t>{1, 6, 7}));
    EXPECT_EQ(finishes_.load(), 1) << "a completed install is finished";
}

// The list of tasks is the same in all three cases, since a task without content is still started
// and completed. The difference lies in the events: without a page AFTERHTMLMESSAGE fires but
// BEFOREHTMLMESSAGE does not, and the same holds for agreement and sections. The last argument
// turns the name into part of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Content, HiddenRunTest,
    ::testing::Values(
        ContentCase{
            "Nothing",
            false,
            false,
            false,
            {"TASK_CHECKVERSION", "TASK_HTMLMESSAGE", "TASK_LICENSE", "TASK_NONE",
             "TASK_SELECTUPDATE", "TASK_DOWNLOAD", "TASK_INSTALL"},
            {"ONNEWVERSION", "AFTERHTMLMESSAGE", "AFTERLICENSE", "AFTERSELECTUPDATE",
             "BEFOREDOWNLOAD", "AFTERDOWNLOAD", "BEFOREINSTALL", "AFTERINSTALL", "ONCLOSE"}},
        ContentCase{"PageAgreementSections",
                    true,
                    true,
                    true,
                    {"TASK_CHECKVERSION", "TASK_HTMLMESSAGE", "TASK_LICENSE", "TASK_NONE",
                     "TASK_SELECTUPDATE", "TASK_DOWNLOAD", "TASK_INSTALL"},
                    {"ONNEWVERSION", "BEFOREHTMLMESSAGE", "AFTERHTMLMESSAGE", "BEFORELICENSE",
                     "AFTERLICENSE", "BEFORESELECTUPDATE", "AFTERSELECTUPDATE", "BEFOREDOWNLOAD",
                     "AFTERDOWNLOAD", "BEFOREINSTALL", "AFTERINSTALL", "ONCLOSE"}},
        ContentCase{"AgreementOnly",
                    false,
                    true,
                    false,
                    {"TASK_CHECKVERSION", "TASK_HTMLMESSAGE", "TASK_LICENSE", "TASK_NONE",
                     "TASK_SELECTUPDATE", "TASK_DOWNLOAD", "TASK_INSTALL"},
                    {"ONNEWVERSION", "AFTERHTMLMESSAGE", "BEFORELICENSE", "AFTERLICENSE",
                     "AFTERSELECTUPDATE", "BEFOREDOWNLOAD", "AFTERDOWNLOAD", "BEFOREINSTALL",
                     "AFTERINSTALL", "ONCLOSE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the complete engine log of one run and checks how the selected sections decide which
// files are updated. It also checks the values that the engine hands to its services.
TEST_F(EngineTest, HiddenRunWritesTheEngineLogAndAppliesTheSectionSelection) {
    FillContent(true, true, true);
    CUpdateFile& update = CUpdateFile::Instance();
    // One file for each outcome: shared has no section, core belongs to the selected section, and
    // extras to one that is not selected. After the run their needsUpdate flags must be true, true
    // and false.
    CFileData shared, core, extras;
    shared.name = "shared";
    core.name = "core";
    core.section = "core";
    extras.name = "extras";
    extras.section = "extras";
    core.needsUpdate = false;  // the selection decides again
    update.AddFile(shared);
    update.AddFile(core);
    update.AddFile(extras);
    std::vector<std::pair<std::string, std::string>> recorded;
    // The services write into locals of this test, which are read only after Ended has confirmed
    // that the engine is done.
    services_.recordInstalledSection = [&](const std::string& name, const std::string& version) {
        recorded.emplace_back(name, version);
    };
    std::string sectionsFile;
    services_.loadInstalledSections = [&](const std::string& path) { sectionsFile = path; };
    CSettings::Instance().SetAppName("Demo");
    CSettings::Instance().SetHttpUserName("web-user");
    // An unusual number, so that finding it in the transfer setup shows it came from the settings
    // and is not a default.
    CSettings::Instance().SetServerTimeout(1234);
    TransferSetup transfer;
    services_.configureTransfer = [&](const TransferSetup& setup) { transfer = setup; };

    Start("hidden");
    ASSERT_TRUE(Ended());

    const std::string cmd = "CUpdateProcess::OnThreadMessage -> ";
    // Command 3 starts the next task and 5 finishes the run. The "Waiting..." line appears just
    // for the three tasks with a thread. No command stands between TASK_HTMLMESSAGE, TASK_LICENSE
    // and TASK_NONE: the window sends nothing when the page is complete, and the engine moves on
    // by itself.
    const Lines expected = {
        "task ready: TASK_INIT",
        "START CHANGING USER INTERFACE",
        "  destroy existing user interface",
        "  create new user interface: HIDDEN MODE",
        "END CHANGING USER INTERFACE",
        cmd + "wParam = 3; lParam = 0",
        cmd + "start next task",
        "starting task: TASK_CHECKVERSION",
        "CUpdateProcess::OnTaskComplete - Waiting...",
        "task ready: TASK_CHECKVERSION",
        cmd + "wParam = 3; lParam = 0",
        cmd + "start next task",
        "starting task: TASK_HTMLMESSAGE",
        "task ready: TASK_HTMLMESSAGE",
        "starting task: TASK_LICENSE",
        "task ready: TASK_LICENSE",
        "starting task: TASK_NONE",
        cmd + "wParam = 3; lParam = 0",
        cmd + "start next task",
        "starting task: TASK_SELECTUPDATE",
        "CHECKING FOR SELECTED SECTIONS BY USER",
        "  * core",
        "NEW VERSIONS FOR SELECTED SECTIONS",
        "  * core -> 2.1",
        "task ready: TASK_SELECTUPDATE",
        "starting task: TASK_DOWNLOAD",
        "CUpdateProcess::OnTaskComplete - Waiting...",
        "task ready: TASK_DOWNLOAD",
        cmd + "wParam = 3; lParam = 0",
        cmd + "start next task",
        "starting task: TASK_INSTALL",
        "CUpdateProcess::OnTaskComplete - Waiting...",
        "task ready: TASK_INSTALL",
        cmd + "wParam = 5; lParam = 0",
        cmd + "finish update process",
    };
    EXPECT_EQ(LogLines(), expected);
    EXPECT_TRUE(update.File(0)->needsUpdate) << "a file without section is always included";
    EXPECT_TRUE(update.File(1)->needsUpdate);
    EXPECT_FALSE(update.File(2)->needsUpdate);
    // Only the selected section is recorded. Neither extras nor the file without a section may
    // appear here.
    EXPECT_EQ(recorded, (std::vector<std::pair<std::string, std::string>>{{"core", "2.1"}}));
    EXPECT_EQ(sectionsFile, CPathResolver::Instance().UpdaterFolder() + "sections_Demo.xml");
    EXPECT_EQ(transfer.httpUserName, "web-user");
    EXPECT_EQ(transfer.serverTimeout, 1234);
    // The setup refers to its owner weakly, so it has to be locked before it can be compared with
    // the engine.
    EXPECT_EQ(transfer.owner.lock(), engine_);
}

// failingTask reports an error of the given kind in place of completing. startedThreads holds the
// tasks that got a thread, which can be fewer than the tasks named in the log.
struct ErrorCase {
    const char* name;
    int64_t failingTask;
    int64_t kind;
    bool rollbackEnabled;
    std::vector<int64_t> startedThreads;
    Lines firedEvents;
    Lines logLines;  // must appear in this order
};
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) {
    return out << c.name;
}

class HiddenErrorTest : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

// A run that ends with an error must not call the finish service, whether it rolled back or found
// nothing to do. The log is checked for certain lines in order and not as a whole, while threads
// and events have to match exactly.
TEST_P(HiddenErrorTest, EndsOrRollsBackAsTheHiddenModeDecides) {
    const ErrorCase& c = GetParam();
    CUpdateFile::Instance().enableRollback = c.rollbackEnabled;
    // The script has to be set before Start. Tasks without a script of their own complete
    // normally, so the run reaches the one that fails.
    tasks_.Script(c.failingTask, TaskScript().Fail(c.kind, "a.bin"));
    MarkEvents();
    Start("hidden");
    ASSERT_TRUE(Ended());

    const Lines lines = LogLines();
    EXPECT_TRUE(ContainsInOrder(lines, c.logLines)) << ::testing::PrintToString(lines);
    EXPECT_EQ(tasks_.Started(), c.startedThreads);
    EXPECT_EQ(Fired(), c.firedEvents);
    EXPECT_EQ(finishes_.load(), 0);
}

// With rollback disabled TASK_ROLLBACK still starts, fires both of its events and completes, but
// it gets no thread: the failed download gives {1, 6}. With rollback enabled the failed install
// gives {1, 6, 7, 9}, where 9 is the rollback. A failed task fires no AFTER event, and ONCLOSE
// appears only where the run finishes without a rollback.
INSTANTIATE_TEST_SUITE_P(
    Errors, HiddenErrorTest,
    ::testing::Values(ErrorCase{"NoNewVersionFinishes",
                                TASK_CHECKVERSION,
                                ERROR_NONEWVERSION,
                                true,
                                {1},
                                {"ONNONEWVERSION", "ONCLOSE"},
                                {"No new version is found",
                                 "CUpdateProcess::OnThreadMessage -> finish update process"}},
                      ErrorCase{
                          "DownloadErrorWithoutRollbackCompletesAtOnce",
                          TASK_DOWNLOAD,
                          ERROR_FILENOTFOUND,
                          false,
                          {1, 6},
                          {"ONNEWVERSION", "AFTERHTMLMESSAGE", "AFTERLICENSE", "AFTERSELECTUPDATE",
                           "BEFOREDOWNLOAD", "BEFOREROLLBACK", "AFTERROLLBACK"},
                          {"ERROR: file a.bin not found",
                           "CUpdateProcess::OnThreadMessage -> wParam = 7; lParam = 9",
                           "starting task: TASK_ROLLBACK", "task ready: TASK_ROLLBACK",
                           "CUpdateProcess::OnThreadMessage -> finish update process"}},
                      ErrorCase{"InstallErrorRollsBack",
                                TASK_INSTALL,
                                ERROR_COPYFILE,
                                true,
                                {1, 6, 7, 9},
                                {"ONNEWVERSION", "AFTERHTMLMESSAGE", "AFTERLICENSE",
                                 "AFTERSELECTUPDATE", "BEFOREDOWNLOAD", "AFTERDOWNLOAD",
                                 "BEFOREINSTALL", "BEFOREROLLBACK", "AFTERROLLBACK"},
                                {"ERROR: copy file a.bin", "starting task: TASK_ROLLBACK",
                                 "task ready: TASK_ROLLBACK"}},
                      ErrorCase{"ServerErrorRollsBackToo",
                                TASK_CHECKVERSION,
                                ERROR_SERVER,
                                false,
                                {1},
                                {"BEFOREROLLBACK", "AFTERROLLBACK"},
                                {"ERROR: server", "starting task: TASK_ROLLBACK"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The install stops at each Await until the window has replied, so it can complete only if both
// replies arrive. A missing reply would show as a run that does not end.
TEST_F(EngineTest, HiddenModeAnswersQuestionsAndPassesRegisterResults) {
    tasks_.Script(TASK_INSTALL, TaskScript()
                                    .Report(REGISTERRESULT_ID, 0, 0, "lib/plugin.so")
                                    .Await(CONTINUE_ID)
                                    .Report(QUESTION_ID, QUESTION_DELETEFILE, 0, "old.txt")
                                    .Await(QUESTIONANSWER_ID)
                                    .Complete());
    Start("hidden");
    ASSERT_TRUE(Ended());

    // The install receives other messages too, such as its start command, so only the two replies
    // are kept. For CONTINUE_ID the lParam is set to 0, because just its arrival and its place in
    // the order matter.
    std::vector<std::pair<uint32_t, int64_t>> got;
    for (const Message& m : tasks_.Received(TASK_INSTALL)) {
        if (m.id == CONTINUE_ID || m.id == QUESTIONANSWER_ID) {
            got.emplace_back(m.id, m.id == QUESTIONANSWER_ID ? m.lParam : 0);
        }
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int64_t>>{{CONTINUE_ID, 0},
                                                              {QUESTIONANSWER_ID, ANSWER_YES}}));
    EXPECT_TRUE(ContainsInOrder(
        LogLines(), {"WARNING: file lib/plugin.so not registered", "QUESTION_ID: 1",
                     "QUESTIONANSWER_ID: question: 1 -> answer: 0", "task ready: TASK_INSTALL"}));
    EXPECT_EQ(finishes_.load(), 1);
}

// The actions of a task's BEFORE event run before the task starts and decide
// whether it starts at all.
struct BeforeEventCase {
    const char* name;
    // The event the action is attached to, given as one of the EVENT_ constants.
    int slot;
    const char* action;
    std::vector<int64_t> startedThreads;
    const char* skippedLine;  // "task skipped: ..." expected once, or null
    int finishes;
};
std::ostream& operator<<(std::ostream& out, const BeforeEventCase& c) {
    return out << c.name;
}

class BeforeEventTest : public EngineTest, public ::testing::WithParamInterface<BeforeEventCase> {};

// Adds one action to one event and derives its effect from the threads that were started. A
// rollback must not begin in any of these cases, because the task was stopped before it did
// anything.
TEST_P(BeforeEventTest, DecidesWhetherTheTaskStarts) {
    const BeforeEventCase& c = GetParam();
    // Page and agreement are present so that the events around the web page have a task to act on.
    // A task without content fires no BEFORE event, and the action would never run.
    FillContent(true, true, false);
    MarkEvents();
    AddAction(c.slot, MakeAction(c.action));
    Start("hidden");
    ASSERT_TRUE(Ended());

    const Lines lines = LogLines();
    EXPECT_EQ(tasks_.Started(), c.startedThreads) << ::testing::PrintToString(lines);
    // Exactly one line is expected, so the action skips one task and not those after it. For the
    // closing cases the pointer is null and the log is not checked.
    if (c.skippedLine) {
        EXPECT_EQ(CountOf(lines, c.skippedLine), 1) << ::testing::PrintToString(lines);
    }
    const Lines fired = Fired();
    EXPECT_EQ(std::count(fired.begin(), fired.end(), "BEFOREROLLBACK"), 0)
        << "nothing was changed that needs rolling back";
    EXPECT_EQ(finishes_.load(), c.finishes);
}

// Closing before the download leaves {1}, and before the install {1, 6}. Skipping the download
// still runs the install, {1, 7}, and finishes. Skipping the install gives {1, 6} and finishes 0
// times, because nothing was installed.
INSTANTIATE_TEST_SUITE_P(
    Actions, BeforeEventTest,
    ::testing::Values(
        BeforeEventCase{
            "CloseBeforeDownload", EVENT_BEFOREDOWNLOAD, EventAction::kClose, {1}, nullptr, 0},
        BeforeEventCase{
            "CloseBeforeInstall", EVENT_BEFOREINSTALL, EventAction::kClose, {1, 6}, nullptr, 0},
        BeforeEventCase{"SkipBeforeDownload",
                        EVENT_BEFOREDOWNLOAD,
                        EventAction::kSkipNextTask,
                        {1, 7},
                        "task skipped: TASK_DOWNLOAD",
                        1},
        BeforeEventCase{"SkipBeforeInstallInstallsNothing",
                        EVENT_BEFOREINSTALL,
                        EventAction::kSkipNextTask,
                        {1, 6},
                        "task skipped: TASK_INSTALL",
                        0},
        BeforeEventCase{"SkipBeforeTheWebPage",
                        EVENT_BEFOREHTMLMESSAGE,
                        EventAction::kSkipNextTask,
                        {1, 6, 7},
                        "task skipped: TASK_HTMLMESSAGE",
                        1},
        // After the page the agreement is the task about to start.
        BeforeEventCase{"SkipAfterTheWebPage",
                        EVENT_AFTERHTMLMESSAGE,
                        EventAction::kSkipNextTask,
                        {1, 6, 7},
                        "task skipped: TASK_LICENSE",
                        1}),
    [](const auto& info) { return std::string(info.param.name); });

// A task that has failed and waits to be ended is ended at once: no engine
// wait is spent on it, and the rollback starts only after it has ended.
TEST_F(EngineTest, AFailedInstallIsEndedBeforeTheRollbackAndTheEnd) {
    // The order has to hold with and without rollback. The log line for TASK_ROLLBACK is written
    // in both passes, but only the second one adds a thread.
    for (const bool rollback : {false, true}) {
        SCOPED_TRACE(rollback ? "rollback on" : "rollback off");
        // Each pass has its own log and its own scripted tasks, so neither lines nor thread
        // records of the first pass count in the second.
        EngineLogFile log(dir_ / (rollback ? "on.log" : "off.log"));
        ScriptedTasks tasks;
        // Hold keeps the thread alive after its error report, so it ends only when the engine
        // tells it to.
        tasks.Script(TASK_INSTALL,
                     TaskScript().Report(ERROR_ID, ERROR_COPYFILE, 0, "a.bin").Hold());
        CUpdateFile::Instance().enableRollback = rollback;
        CSettings::Instance().SetRunMode("hidden");
        tasks.Install(services_.tasks);
        auto engine = WorkerThread::Create<CUpdateProcess>(TestRun(), services_);
        ASSERT_TRUE(engine->Start());
        ASSERT_TRUE(engine->Wait(10s));

        const Lines lines = log.Lines();
        const auto error = std::find(lines.begin(), lines.end(), "ERROR: copy file a.bin");
        // The search starts at the error. If there is no error line, it starts at the end and
        // finds nothing, so the next assertion covers both lines.
        const auto rollbackStart = std::find(error, lines.end(), "starting task: TASK_ROLLBACK");
        ASSERT_NE(rollbackStart, lines.end()) << ::testing::PrintToString(lines);
        // Earlier tasks have their own "Waiting..." lines, so only the stretch between the error
        // and the start of the rollback is counted.
        EXPECT_EQ(std::count(error, rollbackStart, "CUpdateProcess::OnTaskComplete - Waiting..."),
                  0)
            << "no wait for the failed install";
        EXPECT_TRUE(ContainsInOrder(
            lines, {"ERROR: copy file a.bin", "CUpdateProcess - ending TASK_INSTALL",
                    "starting task: TASK_ROLLBACK", "task ready: TASK_ROLLBACK"}));
        // The last message the install received is the request to cancel, which shows that it was
        // asked to end and did not stop by itself.
        EXPECT_EQ(tasks.Received(TASK_INSTALL).back().wParam, COMMAND_CANCEL);
        // "end 7" has to come before "start 9": the rollback would otherwise work on files that
        // the install may still be changing.
        std::vector<std::string> expected = {"start 1", "end 1",   "start 6",
                                             "end 6",   "start 7", "end 7"};
        if (rollback) {
            expected.insert(expected.end(), {"start 9", "end 9"});
        }
        EXPECT_EQ(tasks.Lifecycle(), expected) << "one task thread at a time";
    }
}

// The engine ends only after its task thread, which may still write to the
// log and use the shared model.
TEST_F(EngineTest, TheEngineEndsAfterItsTaskThread) {
    // The version check reports that there is nothing new and then stays alive. The engine decides
    // to finish while this thread still runs, which is the situation the test needs.
    tasks_.Script(TASK_CHECKVERSION, TaskScript().Report(ERROR_ID, ERROR_NONEWVERSION).Hold());
    Start("hidden");
    ASSERT_TRUE(Ended());
    // "end 1" has to be on record by the time the engine has ended. Without it the engine would
    // have left its thread behind.
    EXPECT_EQ(tasks_.Lifecycle(), (Lines{"start 1", "end 1"}));
    EXPECT_TRUE(
        ContainsInOrder(LogLines(), {"CUpdateProcess::OnThreadMessage -> finish update process",
                                     "CUpdateProcess - ending TASK_CHECKVERSION"}));
}

// An install that blocks and ignores every request to stop.
class StuckInstall : public WorkerThread {
  public:
    // The thread shares ownership of the flag, so the flag stays valid for as long as the thread
    // waits on it, even if the test has already returned.
    explicit StuckInstall(std::shared_ptr<std::atomic<bool>> release)
        : release_(std::move(release)) {}

  protected:
    void OnMessage(const Message& message) override {
        if (message.id == COMMAND_ID && message.wParam == COMMAND_START) {
            PostToOwner(ERROR_ID, ERROR_COPYFILE, 0, "a.bin");
            // Blocks while the flag is false. OnMessage does not return in that time, so a cancel
            // request stays in the queue and is not handled.
            release_->wait(false);
        }
    }

  private:
    std::shared_ptr<std::atomic<bool>> release_;
};

// A task that outlasts the bound is given up, and the rollback is then refused even though it is
// enabled. Two threads changing the same files would be worse than no rollback.
TEST_F(EngineTest, ATaskThatDoesNotEndIsLeftAndNoRollbackRunsBesideIt) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A weak reference lets the test find the thread later without keeping it alive itself.
    std::weak_ptr<WorkerThread> stuck;
    CUpdateFile::Instance().enableRollback = true;
    CSettings::Instance().SetRunMode("hidden");
    tasks_.Install(services_.tasks);
    // Comes after Install, so that this creator takes the place of the scripted one for
    // TASK_INSTALL.
    services_.tasks.SetCreator(TASK_INSTALL, [&](const RunState&) {
        auto thread = WorkerThread::Create<StuckInstall>(release);
        stuck = thread;
        return thread;
    });
    // Keeps the test short: the engine gives up on the install after 100 ms, well within the ten
    // seconds allowed for the whole run.
    services_.taskEndBound = 100ms;
    engine_ = WorkerThread::Create<CUpdateProcess>(TestRun(), services_);
    ASSERT_TRUE(engine_->Start());
    // The result is stored and checked only after the flag has been released. A failing assertion
    // at this point would leave the test with the install thread still blocked.
    const bool ended = engine_->Wait(10s);
    release->store(true);
    release->notify_all();
    ASSERT_TRUE(ended);

    const Lines lines = LogLines();
    EXPECT_TRUE(ContainsInOrder(
        lines, {"CUpdateProcess - ending TASK_INSTALL",
                "CUpdateProcess - TASK_INSTALL did not end in time and is left running",
                "TASK_ROLLBACK not started: TASK_INSTALL still runs"}))
        << ::testing::PrintToString(lines);
    // The install does not appear as 7, because its thread was not made by the scripted tasks. A
    // rollback would have shown up as 9.
    EXPECT_EQ(tasks_.Started(), (std::vector<int64_t>{1, 6})) << "no rollback thread was made";
    // If the thread still exists, it has to end before the fixture goes away. If the lock gives
    // nothing, it is gone already.
    if (auto thread = stuck.lock()) {
        EXPECT_TRUE(thread->Wait(10s));
    }
}

// Mode names are matched with their case, so "Hidden" is as unknown as "bogus" or an empty name.
// The engine then ends before the first task.
TEST_F(EngineTest, UnknownOrUnavailableModeEndsTheEngine) {
    for (const std::string mode : {"Hidden", "bogus", ""}) {
        SCOPED_TRACE(mode);
        Start(mode);
        ASSERT_TRUE(Ended());
        EXPECT_TRUE(tasks_.Started().empty());
    }
    // "full" is a known mode, but without its window it cannot be shown. It gets a log line of its
    // own, different from the one for an unknown mode.
    services_.windows.erase("full");
    Start("full");
    ASSERT_TRUE(Ended());
    const Lines lines = LogLines();
    EXPECT_EQ(CountOf(lines, "  user interface not available: full"), 1);
    EXPECT_EQ(CountOf(lines, "no user interface for mode \"bogus\", update process ends"), 1);
    EXPECT_TRUE(tasks_.Started().empty());
    EXPECT_EQ(finishes_.load(), 0);
}

// The lack of a thread is noticed when the task is due and not at the start, so the version check
// has already run. The engine then ends instead of waiting for a task that cannot report back.
TEST_F(EngineTest, MissingTaskThreadEndsTheEngine) {
    tasks_.Install(services_.tasks);
    // An empty creator stands for a task for which no thread can be made. It is set after Install,
    // which would otherwise put the scripted one back.
    services_.tasks.SetCreator(TASK_DOWNLOAD, nullptr);
    CSettings::Instance().SetRunMode("hidden");
    engine_ = WorkerThread::Create<CUpdateProcess>(TestRun(), services_);
    ASSERT_TRUE(engine_->Start());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(CountOf(LogLines(), "cannot start the thread of TASK_DOWNLOAD"), 1);
    EXPECT_EQ(tasks_.Started(), (std::vector<int64_t>{1}));
    EXPECT_EQ(finishes_.load(), 0);
}

// The way start-up runs it: the default services with the real hidden
// pauses, the engine made without arguments.
TEST_F(EngineTest, DefaultEngineRunsToTheEndFromStartUp) {
    // The default services belong to the whole process, so a copy is kept and put back after the
    // run.
    EngineServices saved = EngineServices::Default();
    tasks_.Install(EngineServices::Default().tasks);
    EngineServices::Default().finishUpdate = [this](const RunState&) { ++finishes_; };
    CSettings::Instance().SetRunMode("hidden");

    auto engine = WorkerThread::Create<CUpdateProcess>(TestRun());
    ASSERT_TRUE(engine->Start());
    // The bound is wider than in the other tests because the real pauses of the hidden mode add to
    // the run time.
    const bool ended = engine->Wait(30s);
    // Restored before the assertion, since a failure would leave the function early. Later tests
    // would then find a finish hook that refers to a fixture that no longer exists.
    EngineServices::Default() = saved;
    ASSERT_TRUE(ended);
    EXPECT_EQ(tasks_.Started(), (std::vector<int64_t>{1, 6, 7}));
    EXPECT_EQ(finishes_.load(), 1);
}

}  // namespace
}  // namespace kivora::test
