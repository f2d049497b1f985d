// Whole updates driven through a scripted window, as a user of a visible mode
// would: Next, answers, cancel, finish and mode changes.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "tests/process/EngineFixture.h"

namespace kivora::test {
namespace {

using Lines = std::vector<std::string>;

// Drives complete updates from the window's side of the message queue. Expect waits for a message
// to the scripted window, and Command and Post send back what a user or a page would, so each step
// is tied to something the engine has already reported. Ended then waits for the run to be over,
// and only after that do the tests read the fired events, the log, the started tasks and the
// window counters.
class WindowRunTest : public EngineTest {
  protected:
    // Presses Next once the window is told that `task` has completed.
    void NextAfter(int64_t task) {
        // Waiting for the completion first matters: a Next sent while the task still runs would
        // make the outcome depend on timing.
        Expect(TASKCOMPLETE_ID, task);
        Command(COMMAND_NEXTTASK);
    }
    // The plain course without pages: Next after 0, 1 and 6, Finish after 7.
    void NextToFinish() {
        // Fits only runs without page content, because a web page, agreement or section page would
        // stop the course between the version check and the download. It does not wait for the
        // end; callers still check Ended().
        NextAfter(TASK_INIT);
        NextAfter(TASK_CHECKVERSION);
        NextAfter(TASK_DOWNLOAD);
        Expect(TASKCOMPLETE_ID, TASK_INSTALL);
        Command(COMMAND_FINISH);
    }
    bool Has(const Lines& fired, const std::string& name) {
        return std::find(fired.begin(), fired.end(), name) != fired.end();
    }
};

// Walks through every page plus a question from the install, and checks the exact order of events.
TEST_F(WindowRunTest, FullRunWithPagesQuestionsAndFinish) {
    // This content is what brings up the web page, agreement and section tasks below. Tests that
    // leave it out go from the version check straight to the download.
    FillContent(true, true, true);
    MarkEvents();
    tasks_.Script(TASK_DOWNLOAD, TaskScript()
                                     .Report(FILEPROGRESS_ID, 40, 0, "a.bin")
                                     .Report(TOTALPROGRESS_ID, 20)
                                     .Complete());
    // The install stays blocked on Await until the answer is posted, so its completion cannot
    // arrive before the question has been answered.
    tasks_.Script(TASK_INSTALL, TaskScript()
                                    .Report(QUESTION_ID, QUESTION_CLOSEAPP, 0, "Demo")
                                    .Await(QUESTIONANSWER_ID)
                                    .Complete());
    Start("full");

    Expect(TASKSTARTED_ID, TASK_INIT);  // the window's own announcement
    NextAfter(TASK_INIT);
    Expect(TASKSTARTED_ID, TASK_CHECKVERSION);
    NextAfter(TASK_CHECKVERSION);
    Expect(TASKSTARTED_ID, TASK_HTMLMESSAGE);
    Command(COMMAND_NEXTTASK);  // the web page's Next
    Expect(TASKSTARTED_ID, TASK_AGREEMENT);
    // The agreement and section pages end by posting their own completion, which is why their
    // AFTER events fire while the web page's does not.
    engine_->Post(TASKCOMPLETE_ID, TASK_AGREEMENT);  // accepted
    Expect(TASKSTARTED_ID, TASK_SELECTSECTIONS);
    engine_->Post(TASKCOMPLETE_ID, TASK_SELECTSECTIONS);
    Expect(TASKSTARTED_ID, TASK_DOWNLOAD);
    const auto progress = Expect(FILEPROGRESS_ID);
    EXPECT_EQ(progress.message.wParam, 40);
    EXPECT_EQ(progress.message.text, "a.bin") << "texts travel inside the message";
    NextAfter(TASK_DOWNLOAD);
    const auto question = Expect(QUESTION_ID, QUESTION_CLOSEAPP);
    EXPECT_EQ(question.message.text, "Demo");
    engine_->Post(QUESTIONANSWER_ID, QUESTION_CLOSEAPP, ANSWER_NO);
    Expect(TASKCOMPLETE_ID, TASK_INSTALL);
    Command(COMMAND_FINISH);
    ASSERT_TRUE(Ended());

    // The answer must be the last thing the install task received: the engine passes it on from
    // the window to the running task. The log shows the same pair as numbers, question 2 and
    // answer 1.
    const Message answer = tasks_.Received(TASK_INSTALL).back();
    EXPECT_EQ(answer.id, QUESTIONANSWER_ID);
    EXPECT_EQ(answer.lParam, ANSWER_NO);
    // The web page ends with Next rather than its completion: no AFTERHTMLMESSAGE.
    EXPECT_EQ(Fired(), (Lines{"ONNEWVERSION", "BEFOREHTMLMESSAGE", "BEFORELICENSE", "AFTERLICENSE",
                              "BEFORESELECTUPDATE", "AFTERSELECTUPDATE", "BEFOREDOWNLOAD",
                              "AFTERDOWNLOAD", "BEFOREINSTALL", "AFTERINSTALL", "ONCLOSE"}));
    EXPECT_EQ(finishes_.load(), 1);
    // Without a mode change, one window serves the whole run.
    EXPECT_EQ(inbox_->Created(), 1);
    EXPECT_EQ(inbox_->Destroyed(), 1);
    EXPECT_TRUE(ContainsInOrder(LogLines(),
                                {"QUESTION_ID: 2", "QUESTIONANSWER_ID: question: 2 -> answer: 1"}));
}

// One moment of cancelling and what must follow. rollbackEnabled and rollsBack are separate
// because a disabled rollback is still announced and completed to the window; it merely starts no
// thread.
struct CancelCase {
    const char* name;
    int64_t holdTask;    // this task waits for the cancel (0: none waits)
    uint32_t cancelOn;   // cancel when the window receives this message ...
    int64_t cancelTask;  // ... for this task
    bool rollbackEnabled;
    // Task numbers in starting order: 1 version check, 6 download, 7 install, 9 rollback. Task 0
    // is announced to the window but never appears here.
    std::vector<int64_t> startedThreads;
    bool rollsBack;
};
// Lets GoogleTest print the case name in failures instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CancelCase& c) {
    return out << c.name;
}

class CancelTest : public WindowRunTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, CancelEndsOrRollsBack) {
    const CancelCase& c = GetParam();
    // Set before Start, so the setting is in place for the whole run.
    CUpdateFile::Instance().enableRollback = c.rollbackEnabled;
    if (c.holdTask != 0) {
        // A held task does not complete by itself, so the cancel surely meets it while it is
        // running.
        tasks_.Script(c.holdTask, TaskScript().Hold());
    }
    MarkEvents();
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    // Only the install cases may pass the download. In DuringDownload that task is held, so
    // waiting for its completion here would fail.
    if (c.cancelTask == TASK_INSTALL) {
        NextAfter(TASK_DOWNLOAD);
    }
    Expect(c.cancelOn, c.cancelTask);
    Command(COMMAND_CANCEL);
    if (c.rollsBack) {
        // Checked by the log count at the end: an install case must show the download as ready
        // once, from its real completion, and not twice.
        engine_->Post(TASKCOMPLETE_ID, TASK_DOWNLOAD);  // late: ignored after a cancel
        Expect(TASKSTARTED_ID, TASK_ROLLBACK);
        // With rollback disabled, the window still gets a progress of 100 and a completion, so it
        // can offer Finish as usual.
        if (!c.rollbackEnabled) {
            EXPECT_EQ(Expect(TOTALPROGRESS_ID).message.wParam, 100) << "completes at once";
        }
        Expect(TASKCOMPLETE_ID, TASK_ROLLBACK);
        Command(COMMAND_FINISH);
    }
    ASSERT_TRUE(Ended());

    EXPECT_EQ(tasks_.Started(), c.startedThreads);
    if (c.holdTask != 0) {
        // No waiting time is needed: the run has ended, so the cancel must already have reached
        // the held task.
        EXPECT_TRUE(tasks_.WaitReceived(c.holdTask, COMMAND_ID, 0ms));
        EXPECT_EQ(tasks_.Received(c.holdTask).back().wParam, COMMAND_CANCEL);
    }
    const Lines fired = Fired();
    EXPECT_EQ(Has(fired, "BEFOREROLLBACK"), c.rollsBack);
    EXPECT_EQ(Has(fired, "AFTERROLLBACK"), c.rollsBack);
    EXPECT_FALSE(Has(fired, "ONCLOSE")) << "no ONCLOSE after a cancel or a rollback";
    EXPECT_EQ(finishes_.load(), 0) << "a rolled back install is not finished";
    const Lines lines = LogLines();
    // The Finish after a rollback must not be logged as a second cancel.
    EXPECT_EQ(CountOf(lines, "CUpdateProcess::OnThreadMessage -> cancel update process"), 1);
    EXPECT_EQ(CountOf(lines, "task ready: TASK_DOWNLOAD"), c.cancelTask == TASK_INSTALL ? 1 : 0);
}

// AfterInstall holds nothing and cancels once task 7 has completed. It still expects 9 to start,
// so a finished install is rolled back too as long as Finish was not pressed.
INSTANTIATE_TEST_SUITE_P(
    Cancel, CancelTest,
    ::testing::Values(
        CancelCase{
            "DuringDownload", TASK_DOWNLOAD, TASKSTARTED_ID, TASK_DOWNLOAD, true, {1, 6}, false},
        CancelCase{
            "DuringInstall", TASK_INSTALL, TASKSTARTED_ID, TASK_INSTALL, true, {1, 6, 7, 9}, true},
        CancelCase{"DuringInstallWithoutRollback",
                   TASK_INSTALL,
                   TASKSTARTED_ID,
                   TASK_INSTALL,
                   false,
                   {1, 6, 7},
                   true},
        CancelCase{"AfterInstall", 0, TASKCOMPLETE_ID, TASK_INSTALL, true, {1, 6, 7, 9}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Jumps over the filled pages by command, then lets an event action replace the Next after the
// download.
TEST_F(WindowRunTest, StartSpecificTaskAndTheStartNextTaskAction) {
    FillContent(true, true, true);
    MarkEvents();
    AddAction(EVENT_AFTERDOWNLOAD, MakeAction(EventAction::kStartNextTask));
    Start("full");
    NextAfter(TASK_INIT);
    Expect(TASKCOMPLETE_ID, TASK_CHECKVERSION);
    // The current task is 1, so a request for 1 is ignored, while the request for 6 is higher and
    // skips the pages between.
    Command(COMMAND_STARTTASK, TASK_CHECKVERSION);  // not above the current task: nothing
    Command(COMMAND_STARTTASK, TASK_DOWNLOAD);
    Expect(TASKCOMPLETE_ID, TASK_DOWNLOAD);
    // No Next: the action starts the install.
    Expect(TASKCOMPLETE_ID, TASK_INSTALL);
    Command(COMMAND_FINISH);
    ASSERT_TRUE(Ended());

    const Lines lines = LogLines();
    EXPECT_EQ(StartedTasks(lines), (Lines{"TASK_CHECKVERSION", "TASK_DOWNLOAD", "TASK_INSTALL"}));
    // Both requests are logged, including the ignored one; the list of started tasks shows that
    // only one took effect.
    EXPECT_EQ(CountOf(lines, "CUpdateProcess::OnThreadMessage -> start specific task"), 2);
    EXPECT_EQ(CountOf(lines, "handle eventaction STARTNEXTTASK"), 1);
    EXPECT_EQ(Fired(), (Lines{"ONNEWVERSION", "BEFOREDOWNLOAD", "AFTERDOWNLOAD", "BEFOREINSTALL",
                              "AFTERINSTALL", "ONCLOSE"}));
    EXPECT_EQ(finishes_.load(), 1);
}

TEST_F(WindowRunTest, ModeChangeReplaysTheLastMessageToTheNewWindow) {
    // Await keeps the download open after its two reports, so the total progress of 20 stays the
    // last message until the test continues.
    tasks_.Script(TASK_DOWNLOAD, TaskScript()
                                     .Report(FILEPROGRESS_ID, 40, 0, "a.bin")
                                     .Report(TOTALPROGRESS_ID, 20)
                                     .Await(CONTINUE_ID)
                                     .Complete());
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    // Changing the mode before this arrives could replay the file progress instead.
    Expect(TOTALPROGRESS_ID);
    engine_->Post(CHANGEMODE_ID, 0, 0, "silent");

    // The new window first learns the current task and then gets the last message, in that order.
    const auto announced = Expect(TASKSTARTED_ID, TASK_DOWNLOAD);
    EXPECT_EQ(announced.window, 2);
    EXPECT_EQ(announced.mode, "silent");
    const auto replayed = Expect(TOTALPROGRESS_ID);
    EXPECT_EQ(replayed.window, 2);
    EXPECT_EQ(replayed.message.wParam, 20);

    engine_->Post(CONTINUE_ID);  // lets the download complete
    // The completion has to be the latest message before the next change, since the hidden window
    // acts on what is replayed to it.
    Expect(TASKCOMPLETE_ID, TASK_DOWNLOAD);
    // The hidden window catches up from the replayed completion and ends the update.
    engine_->Post(CHANGEMODE_ID, 0, 0, "hidden");
    ASSERT_TRUE(Ended());

    // Each task started once: changing windows neither restarts nor repeats the running download.
    EXPECT_EQ(tasks_.Started(), (std::vector<int64_t>{1, 6, 7}));
    EXPECT_EQ(finishes_.load(), 1);
    // Counts the full and the silent window. The hidden one does not show up in the inbox
    // counters.
    EXPECT_EQ(inbox_->Destroyed(), 2);
    const Lines lines = LogLines();
    EXPECT_TRUE(ContainsInOrder(
        lines,
        {"  create new user interface: FULL MODE", "  create new user interface: SILENT MODE",
         "  create new user interface: HIDDEN MODE", "task ready: TASK_INSTALL"}));
}

TEST_F(WindowRunTest, CloseActionHidesTheWindowAndForbidsLaterChanges) {
    AddAction(EVENT_AFTERDOWNLOAD, MakeAction(EventAction::kClose));
    EventAction setMode = MakeAction(EventAction::kSetMode);
    setMode.mode = "full";
    // Runs after the close action of the same event, so it asks for a full window when changes are
    // already forbidden.
    AddAction(EVENT_AFTERDOWNLOAD, setMode);
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    ASSERT_TRUE(Ended()) << "close before the install cancels the update";

    EXPECT_TRUE(ContainsInOrder(
        LogLines(), {"handle eventaction CLOSE", "  create new user interface: HIDDEN MODE",
                     "handle eventaction SETMODE", "CHANGING OF USER INTERFACE NOT ALLOWED",
                     "CUpdateProcess::OnThreadMessage -> cancel update process"}));
    // No 7: the close came before the install, so the update counts as cancelled and finishes_
    // stays at 0.
    EXPECT_EQ(tasks_.Started(), (std::vector<int64_t>{1, 6}));
    EXPECT_EQ(inbox_->Created(), 1);
    EXPECT_EQ(inbox_->Destroyed(), 1);
    EXPECT_EQ(finishes_.load(), 0);
}

TEST_F(WindowRunTest, ChangeModeAfterCloseKeepsTheHiddenWindowWithoutReplay) {
    AddAction(EVENT_AFTERINSTALL, MakeAction(EventAction::kClose));
    AddAction(EVENT_AFTERINSTALL, Marker("ask for full"));
    // The window's request arrives while the update is ending.
    services_.isApplicationRunning = [this](const std::string&) {
        // Posting from inside a service call lets the engine's own progress time the request, so
        // the test needs no wait for it.
        engine_->Post(CHANGEMODE_ID, 0, 0, "full");
        return false;
    };
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    NextAfter(TASK_DOWNLOAD);
    ASSERT_TRUE(Ended());

    const Lines lines = LogLines();
    // The request is refused once and leads to neither a second window nor a second finish.
    EXPECT_EQ(CountOf(lines, "CHANGING OF USER INTERFACE NOT ALLOWED"), 1);
    EXPECT_EQ(CountOf(lines, "CUpdateProcess::OnThreadMessage -> finish update process"), 1);
    EXPECT_EQ(inbox_->Created(), 1);
    EXPECT_EQ(finishes_.load(), 1);
}

TEST_F(WindowRunTest, BeforeDownloadCloseEndsWithoutDownload) {
    MarkEvents();
    // The close takes effect before the download, so no later event may fire and the download
    // never becomes ready.
    AddAction(EVENT_BEFOREDOWNLOAD, MakeAction(EventAction::kClose));
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    ASSERT_TRUE(Ended());
    const Lines fired = Fired();
    EXPECT_FALSE(Has(fired, "AFTERDOWNLOAD"));
    EXPECT_FALSE(Has(fired, "BEFOREINSTALL"));
    EXPECT_EQ(CountOf(LogLines(), "task ready: TASK_DOWNLOAD"), 0);
}

TEST_F(WindowRunTest, AfterInstallRunAndCloseFinishTheUpdate) {
    // Writes its arguments in swapped order to a file named after itself, hook.sh.out. The
    // parameters one "two words" must therefore give "two words|one", which proves that the quoted
    // part arrived as a single argument without its quotes.
    const auto script = dir_.Write("hook.sh", "#!/bin/sh\necho \"$2|$1\" > \"$0.out\"\n");
    ::chmod(script.c_str(), 0700);
    EventAction run = MakeAction(EventAction::kRun);
    run.location = script.string();
    run.parameters = "one \"two words\"";
    AddAction(EVENT_AFTERINSTALL, run);
    AddAction(EVENT_AFTERINSTALL, MakeAction(EventAction::kClose));
    // Unlike a cancel, a close after the install ends as a normal finish, so ONCLOSE fires.
    AddAction(EVENT_ONCLOSE, Marker("ONCLOSE"));
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    NextAfter(TASK_DOWNLOAD);
    ASSERT_TRUE(Ended()) << "close after the install finishes";

    EXPECT_EQ(finishes_.load(), 1);
    EXPECT_EQ(Fired(), (Lines{"ONCLOSE"}));
    EXPECT_TRUE(ContainsInOrder(
        LogLines(), {"handle eventaction RUN (" + script.string() + ")", "handle eventaction CLOSE",
                     "CUpdateProcess::OnThreadMessage -> finish update "
                     "process"}));
    // The program runs on its own; wait for what it writes.
    const auto out = script.string() + ".out";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(out);
        // The file may not exist yet, or may be empty because the shell creates it before echo
        // writes, so both cases are tried again. After ten seconds the text is still empty and the
        // comparison fails.
        if (std::getline(in, text) && !text.empty()) {
            break;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(text, "two words|one");
}

struct NotifierCase {
    const char* mode;
    bool shown;
};
std::ostream& operator<<(std::ostream& out, const NotifierCase& c) {
    return out << c.mode;
}

class NotifierTest : public WindowRunTest, public ::testing::WithParamInterface<NotifierCase> {};

// Puts the same notifier on two events, each followed by a marker that reveals whether the event's
// remaining actions still ran.
TEST_P(NotifierTest, ShowNotifierOnlyInSilentModeAndDroppedAtClose) {
    const NotifierCase& c = GetParam();
    EventAction notify = MakeAction(EventAction::kShowNotifier);
    notify.title = "News";
    notify.description = "Version 2 is here";
    AddAction(EVENT_BEFOREDOWNLOAD, notify);
    AddAction(EVENT_BEFOREDOWNLOAD, Marker("after download notifier"));
    AddAction(EVENT_ONCLOSE, notify);
    AddAction(EVENT_ONCLOSE, Marker("after close notifier"));
    Start(c.mode);
    // The hidden mode runs to its end by itself; the other modes wait for the scripted window's
    // commands.
    if (std::string(c.mode) != "hidden") {
        NextToFinish();
    }
    ASSERT_TRUE(Ended());

    std::vector<Message> notes;
    for (const auto& entry : inbox_->History()) {
        if (entry.message.id == SHOWNOTIFIER_ID) {
            notes.push_back(entry.message);
        }
    }
    ASSERT_EQ(notes.size(), c.shown ? 1u : 0u) << "the one at close has no window to go to";
    if (c.shown) {
        EXPECT_EQ(notes[0].text, "News");
        EXPECT_EQ(notes[0].text2, "Version 2 is here");
        EXPECT_EQ(Fired(), (Lines{"after download notifier", "after close notifier"}));
    } else {
        EXPECT_TRUE(Fired().empty()) << "the notifier action stops the event elsewhere";
    }
    // In silent mode both notifiers are handled though only one reaches a window. In the other
    // modes the action is not even logged, and the marker behind it is skipped.
    EXPECT_EQ(CountOf(LogLines(), "handle eventaction SHOWNOTIFIER"), c.shown ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NotifierTest,
                         ::testing::Values(NotifierCase{"silent", true},
                                           NotifierCase{"verysilent", false},
                                           NotifierCase{"hidden", false}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST_F(WindowRunTest, AboutAndPauseKeepTheEngineServingAndCancelStillEnds) {
    int abouts = 0;
    services_.showAbout = [&] { ++abouts; };
    // The held download never completes, so only the cancel can end this run.
    tasks_.Script(TASK_DOWNLOAD, TaskScript().Hold());
    Start("full");
    NextAfter(TASK_INIT);
    NextAfter(TASK_CHECKVERSION);
    Expect(TASKSTARTED_ID, TASK_DOWNLOAD);
    // The three requests go out without waiting in between; the log check below shows they are
    // served in this order.
    engine_->Post(ABOUT_ID);
    Command(COMMAND_PAUSE);
    Command(COMMAND_CANCEL);  // reaches the paused download
    ASSERT_TRUE(Ended());

    EXPECT_EQ(abouts, 1);
    EXPECT_TRUE(ContainsInOrder(
        LogLines(), {"ABOUT: user wants to see about dialog", "ABOUT: user closed about dialog",
                     "CUpdateProcess::OnThreadMessage -> pause update "
                     "process",
                     "CUpdateProcess::OnThreadMessage -> cancel update "
                     "process"}));
    EXPECT_EQ(tasks_.Received(TASK_DOWNLOAD).back().wParam, COMMAND_CANCEL);
}

}  // namespace
}  // namespace kivora::test
