// The event actions against a recording host: stopping rules, the commands
// they post and the close-application questions.
#include "process/EventActions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DialogService.h"
#include "core/HeadlessDialogService.h"
#include "core/Messages.h"
#include "description/EventTable.h"
#include "tests/support/EngineLogFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

// Stands in for the engine and notes what the actions ask for without doing it. A mode change is
// only recorded, so ModeName goes on returning what the test set.
class RecordingHost : public EventHost {
  public:
    void ChangeUserInterface(const std::string& mode) override { modeChanges.push_back(mode); }
    void ForbidUserInterfaceChange() override { changeForbidden = true; }
    bool InstallDone() const override { return installDone; }
    bool FinishRequested() const override { return finishRequested; }
    const std::string& ModeName() const override { return mode; }
    void PostToEngine(Message message) override { posted.push_back(message); }
    void ForwardToWindow(Message message) override { window.push_back(message); }
    const EngineServices& Services() const override { return services; }
    const RunState& Run() const override {
        // Static because the caller gets a reference that must outlive the call. A const member
        // would do that too, but would rule out the assignment host_ = RecordingHost() used
        // between cases.
        static const RunState run = TestRun();
        return run;
    }

    EngineServices services;
    std::string mode = "hidden";
    bool installDone = false;
    bool finishRequested = false;
    bool changeForbidden = false;
    std::vector<std::string> modeChanges;
    std::vector<Message> posted;
    std::vector<Message> window;
};

// Gives the same answer to every confirmation and keeps the count and the last text, so a test can
// tell both whether the user was asked and what was shown.
class AnsweringDialogs : public HeadlessDialogService {
  public:
    explicit AnsweringDialogs(Confirmation answer) : answer_(answer) {}
    Confirmation AskConfirmation(const ConfirmationText& text) override {
        ++asked;
        last = text;
        return answer_;
    }
    int asked = 0;
    ConfirmationText last;

  private:
    Confirmation answer_;
};

// Puts actions into the after-install slot, fires that event and looks at what reached the host.
// The event table and the dialog service are shared by the whole process, so TearDown puts both
// back.
class EventActionsTest : public ::testing::Test {
  protected:
    void SetUp() override { CEventTable::Instance().Clear(); }
    void TearDown() override {
        CEventTable::Instance().Clear();
        // Otherwise a test's AnsweringDialogs would go on answering for the tests after it.
        DialogService::Install(std::make_shared<HeadlessDialogService>());
    }
    static EventAction Action(const std::string& type) {
        EventAction action;
        action.type = type;
        return action;
    }
    static void Add(EventAction action) {
        CEventTable::Instance().Slot(EVENT_AFTERINSTALL).actions.push_back(std::move(action));
    }
    // The last action: shows whether the event's processing got to the end.
    static void AddEndMarker() { Add(Action(EventAction::kStartNextTask)); }
    // Only the last message counts: the marker is added last, so its command is last if processing
    // got that far. An event that stopped early leaves nothing or some other message at the end.
    bool ReachedEnd() const {
        return !host_.posted.empty() && host_.posted.back().id == COMMAND_ID &&
               host_.posted.back().wParam == COMMAND_NEXTTASK;
    }
    // Firing leaves the actions in the table, so a test can fire the same event again with a
    // changed host.
    void Fire() { CEventActions(host_).Fire(EVENT_AFTERINSTALL); }

    TempDir dir_;
    RecordingHost host_;
};

// Either flag alone is enough for COMMAND_FINISH; with neither set, closing cancels the update.
// The hidden mode and the ban on further changes come in all three cases.
TEST_F(EventActionsTest, CloseHidesForbidsAndFinishesOrCancels) {
    struct Case {
        bool installDone, finishRequested;
        int64_t command;
    } cases[] = {{false, false, COMMAND_CANCEL},
                 {true, false, COMMAND_FINISH},
                 {false, true, COMMAND_FINISH}};
    Add(Action(EventAction::kClose));
    for (const Case& c : cases) {
        host_ = RecordingHost();
        host_.installDone = c.installDone;
        host_.finishRequested = c.finishRequested;
        Fire();
        EXPECT_EQ(host_.modeChanges, std::vector<std::string>{"hidden"});
        EXPECT_TRUE(host_.changeForbidden);
        ASSERT_EQ(host_.posted.size(), 1u);
        EXPECT_EQ(host_.posted[0].id, COMMAND_ID);
        EXPECT_EQ(host_.posted[0].wParam, c.command);
    }
}

TEST_F(EventActionsTest, RunStopsTheEventWhenItsTargetIsMissing) {
    EventAction missing = Action(EventAction::kRun);
    missing.location = (dir_ / "missing-program").string();
    Add(missing);
    AddEndMarker();
    EngineLogFile log(dir_ / "log");
    Fire();
    // The marker follows the run action, so its absence shows that the missing target ended the
    // event.
    EXPECT_FALSE(ReachedEnd());
    EXPECT_TRUE(log.Lines().empty()) << "a missing target is passed over silently";
}

TEST_F(EventActionsTest, RunOfAProgramThatCannotStartGoesOn) {
    EventAction plain = Action(EventAction::kRun);
    // Executable, but no program format the system knows.
    plain.location = dir_.Write("broken-program", "not a program").string();
    std::filesystem::permissions(plain.location, std::filesystem::perms::owner_all);
    Add(plain);
    AddEndMarker();
    EngineLogFile log(dir_ / "log");
    Fire();
    // Unlike a missing target, a failed start does not end the event.
    EXPECT_TRUE(ReachedEnd());
    // The line is logged although the program never ran. Only the first line is compared, so later
    // ones may say more.
    EXPECT_EQ(log.Lines().front(), "handle eventaction RUN (" + plain.location + ")");
}

TEST_F(EventActionsTest, CommandsModesAndUnknownTypes) {
    EventAction mode = Action(EventAction::kSetMode);
    mode.mode = "silent";
    Add(Action("no-such-action"));
    Add(Action(EventAction::kSkipNextTask));
    Add(mode);
    AddEndMarker();
    EngineLogFile log(dir_ / "log");
    Fire();
    // Four actions give two messages: the unknown type posts nothing, and the mode change goes to
    // ChangeUserInterface instead of the queue. The unknown type is not logged either, which
    // leaves three log lines.
    ASSERT_EQ(host_.posted.size(), 2u);
    EXPECT_EQ(host_.posted[0].wParam, COMMAND_SKIPNEXTTASK);
    EXPECT_EQ(host_.modeChanges, std::vector<std::string>{"silent"});
    EXPECT_TRUE(ReachedEnd());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"handle eventaction SKIPNEXTTASK",
                                                     "handle eventaction SETMODE",
                                                     "handle eventaction STARTNEXTTASK"}));
}

TEST_F(EventActionsTest, CloseApplicationAsksClosesOrReportsTheRefusal) {
    // The first fields set the scene, with `closes` being what the fake closeApplication returns;
    // those from `asked` on are the expected outcome. Only a plain No counts as a refusal: a
    // dialog closed without a choice leads to closing, just like Yes.
    struct Case {
        const char* name;
        bool running, askUser;
        Confirmation answer;
        bool closes;
        int asked;
        bool closeCalled, error, reachedEnd;
    } cases[] = {
        {"not running", false, true, Confirmation::kYes, true, 0, false, false, true},
        {"closed without asking", true, false, Confirmation::kNo, true, 0, true, false, true},
        {"user agrees", true, true, Confirmation::kYes, true, 1, true, false, true},
        {"user refuses", true, true, Confirmation::kNo, true, 1, false, true, false},
        {"dialog closed without a choice", true, true, Confirmation::kClosed, true, 1, true, false,
         true},
        {"closing fails", true, false, Confirmation::kYes, false, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_ = RecordingHost();
        // Each case adds its own action and marker, and those of the case before would run ahead
        // of them.
        CEventTable::Instance().Clear();
        auto dialogs = std::make_shared<AnsweringDialogs>(c.answer);
        DialogService::Install(dialogs);
        std::vector<std::string> closed;
        // Both lambdas hold `c` and `closed` by reference. That works because Fire runs in the
        // same pass, and the next pass begins with a new host.
        host_.services.isApplicationRunning = [&](const std::string& file) {
            return c.running && file == "demo";
        };
        host_.services.closeApplication = [&](const std::string& title, const std::string& file) {
            closed.push_back(title + "/" + file);
            return c.closes;
        };
        EventAction close = Action(EventAction::kCloseApplication);
        close.title = "Demo App";
        close.fileName = "demo";
        close.askUser = c.askUser;
        Add(close);
        AddEndMarker();
        Fire();

        EXPECT_EQ(dialogs->asked, c.asked);
        if (c.asked) {
            EXPECT_EQ(dialogs->last.caption, "Close application");
            EXPECT_EQ(dialogs->last.heading, "Confirmation required");
            EXPECT_EQ(dialogs->last.yesText, "Yes");
        }
        // Tells a refusal from a failed attempt: both end in the error, but after a refusal
        // closeApplication must not have been called.
        EXPECT_EQ(!closed.empty(), c.closeCalled);
        EXPECT_EQ(ReachedEnd(), c.reachedEnd);
        // The error takes the place of the marker as the last message, so a case expects one or
        // the other. It carries the title shown to the user, not the file name.
        const bool error = !host_.posted.empty() && host_.posted.back().id == ERROR_ID;
        EXPECT_EQ(error, c.error);
        if (error) {
            EXPECT_EQ(host_.posted.back().wParam, ERROR_CLOSEAPP);
            EXPECT_EQ(host_.posted.back().text, "Demo App");
        }
    }
}

// The mode must match exactly: neither "verysilent" nor the capitalised "Silent" will do. In the
// other modes the action shows nothing and also ends the event, so the marker after it is not
// reached.
TEST_F(EventActionsTest, ShowNotifierOnlyInSilentMode) {
    EventAction notify = Action(EventAction::kShowNotifier);
    notify.title = "Title";
    notify.description = "Text";
    Add(notify);
    AddEndMarker();
    for (const std::string mode : {"silent", "verysilent", "full", "hidden", "Silent"}) {
        SCOPED_TRACE(mode);
        host_ = RecordingHost();
        host_.mode = mode;
        Fire();
        const bool silent = mode == "silent";
        EXPECT_EQ(ReachedEnd(), silent);
        // ASSERT, because the checks below index the first message.
        ASSERT_EQ(host_.window.size(), silent ? 1u : 0u);
        if (silent) {
            EXPECT_EQ(host_.window[0].id, SHOWNOTIFIER_ID);
            EXPECT_EQ(host_.window[0].text, "Title");
            EXPECT_EQ(host_.window[0].text2, "Text");
        }
    }
}

}  // namespace
}  // namespace kivora::test
