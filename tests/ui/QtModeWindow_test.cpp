// The window proxy between the engine thread and the GUI thread, driven by a
// real engine with scripted tasks while the test's main thread serves the GUI
// as the updater's does.
#include "ui/QtModeWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DialogService.h"
#include "core/Messages.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "description/EventTable.h"
#include "description/UpdateFile.h"
#include "process/EngineServices.h"
#include "process/ModeHidden.h"
#include "process/UpdateProcess.h"
#include "tests/process/EngineFixture.h"
#include "tests/support/EngineLogFile.h"
#include "tests/support/EngineScriptedTask.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRun.h"
#include "tests/ui/DialogWatcher.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

class Journal {
  public:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Has(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string Name(const Message& m) {
    switch (m.id) {
        case TASKSTARTED_ID:
            return "started " + std::to_string(m.wParam);
        case TASKCOMPLETE_ID:
            return "complete " + std::to_string(m.wParam);
        case FILEPROGRESS_ID:
            return "file " + std::to_string(m.wParam);
        case QUESTION_ID:
            return "question " + std::to_string(m.wParam);
        case ERROR_ID:
            return "error " + std::to_string(m.wParam);
        default:
            return "other";
    }
}

// A window that answers like the hidden mode, and on request waits when the
// download starts or asks a question in a modal dialog.
class ProbeWindow : public QtModeWindow {
  public:
    struct Options {
        bool waitOnDownload = false;
    };
    ProbeWindow(ModeWindowContext context, std::shared_ptr<Journal> journal, Options options)
        : QtModeWindow(std::move(context)), journal_(std::move(journal)), options_(options) {}

  protected:
    bool Build() override {
        widget_ = new QWidget;
        auto* timer = new QTimer(widget_);
        QObject::connect(timer, &QTimer::timeout, [this] { ++ticks_; });
        timer->start(5);
        return true;
    }
    void OnWindowMessage(const Message& m) override {
        const bool gui = UiHost::Instance().IsUiThread();
        journal_->Add(Context().modeName + " " + Name(m) + (gui ? "" : " OFF THE GUI THREAD"));
        if (m.id == TASKSTARTED_ID && m.wParam == TASK_DOWNLOAD && options_.waitOnDownload) {
            const int before = ticks_;
            Wait(500);
            journal_->Add(ticks_ > before ? "wait over, timer ran" : "wait over, timer stood");
        } else if (m.id == TASKCOMPLETE_ID && m.wParam != TASK_HTMLMESSAGE &&
                   m.wParam != TASK_AGREEMENT && m.wParam != TASK_SELECTSECTIONS) {
            const bool last = m.wParam == TASK_INSTALL || m.wParam == TASK_ROLLBACK;
            PostToEngine(COMMAND_ID, last ? COMMAND_FINISH : COMMAND_NEXTTASK);
        } else if (m.id == ERROR_ID) {
            PostToEngine(COMMAND_ID, COMMAND_FINISH);
        } else if (m.id == QUESTION_ID) {
            QMessageBox box(QMessageBox::Question, "Question", "Delete?",
                            QMessageBox::Yes | QMessageBox::No);
            const int result = RunDialog(box);
            journal_->Add(IsDestroyed() ? "dialog dropped" : "dialog answered");
            PostToEngine(QUESTIONANSWER_ID, m.wParam, result == QMessageBox::No ? 1 : 0);
        }
    }
    void TearDown() override {
        delete widget_;
        widget_ = nullptr;
        journal_->Add(Context().modeName + " torn down");
    }

  private:
    std::shared_ptr<Journal> journal_;
    Options options_;
    QWidget* widget_ = nullptr;
    int ticks_ = 0;
};

class QtModeWindowTest : public ::testing::Test {
  protected:
    QtModeWindowTest() : log_(dir_ / "UpdaterLog.Log") {}

    void SetUp() override {
        services_ = FreshEngineServices();
        for (const char* mode : {"full", "silent"}) {
            services_.windows[mode] = [this](const ModeWindowContext& context) {
                return QtModeWindow::Make<ProbeWindow>(context, journal_, options_);
            };
        }
    }
    void TearDown() override {
        CUpdateFile::Instance().Clear();
        CRunInfo::Instance().SetWindowMode("");
        DialogService::Install(nullptr);
    }

    // Runs the engine in `mode` with the main thread serving the GUI, and
    // `during` on a helper thread meanwhile.
    void Run(const std::string& mode, const std::function<void()>& during = {}) {
        CSettings::Instance().SetRunMode(mode);
        tasks_.Install(services_.tasks);
        engine_ = WorkerThread::Create<CUpdateProcess>(TestRun(), services_);
        UiHost& ui = UiHost::Instance();
        ui.BeginRun();
        ASSERT_TRUE(engine_->Start());
        std::thread helper([&] {
            if (during) {
                during();
            }
        });
        ui.RunUntilEnded(*engine_);
        helper.join();
    }
    bool WaitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The journal lines from the first that starts with `from`.
    std::vector<std::string> From(const std::string& from) const {
        const auto lines = journal_->Lines();
        auto it = std::find(lines.begin(), lines.end(), from);
        return {it, lines.end()};
    }

    TempDir dir_;
    EngineLogFile log_;
    EngineServices services_;
    ScriptedTasks tasks_;
    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    ProbeWindow::Options options_;
    std::shared_ptr<CUpdateProcess> engine_;
};

TEST_F(QtModeWindowTest, MessagesArriveInOrderOnTheGuiThreadAndAWaitHoldsTheLaterOnes) {
    options_.waitOnDownload = true;
    tasks_.Script(TASK_DOWNLOAD,
                  TaskScript().Report(FILEPROGRESS_ID, 10).Report(FILEPROGRESS_ID, 20).Complete());
    Run("full");

    const auto lines = journal_->Lines();
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("OFF THE GUI THREAD"), std::string::npos) << line;
    }
    // The progress reports were sent during the wait, yet come after it.
    EXPECT_TRUE(
        ContainsInOrder(From("full started 6"),
                        {"full started 6", "wait over, timer ran", "full file 10", "full file 20",
                         "full complete 6", "full started 7", "full complete 7", "full torn down"}))
        << ::testing::PrintToString(lines);
}

TEST_F(QtModeWindowTest, DestroyClosesTheOpenDialogAndDropsItsAnswer) {
    tasks_.Script(
        TASK_INSTALL,
        TaskScript().Report(QUESTION_ID, QUESTION_DELETEFILE).Await(QUESTIONANSWER_ID).Complete());
    Run("full", [&] {
        // While the question is open, the user interface changes to hidden.
        ASSERT_TRUE(WaitUntil([&] { return journal_->Has("full question 1"); }));
        std::this_thread::sleep_for(50ms);
        engine_->Post(Message{CHANGEMODE_ID, 0, 0, "hidden", {}});
    });

    EXPECT_TRUE(journal_->Has("dialog dropped"));
    EXPECT_FALSE(journal_->Has("dialog answered"));
    EXPECT_TRUE(journal_->Has("full torn down"));
    // Only the hidden window's yes reached the task.
    int answers = 0;
    for (const Message& m : tasks_.Received(TASK_INSTALL)) {
        if (m.id == QUESTIONANSWER_ID) {
            ++answers;
            EXPECT_EQ(m.lParam, ANSWER_YES);
        }
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtModeWindowTest, ANewWindowMidDownloadGetsItsTaskStartedThenTheReplayedMessage) {
    tasks_.Script(TASK_DOWNLOAD, TaskScript().Report(FILEPROGRESS_ID, 30).Hold());
    Run("full", [&] {
        ASSERT_TRUE(WaitUntil([&] { return journal_->Has("full file 30"); }));
        engine_->Post(Message{CHANGEMODE_ID, 0, 0, "silent", {}});
        EXPECT_TRUE(WaitUntil([&] { return journal_->Has("silent file 30"); }));
        engine_->Post(COMMAND_ID, COMMAND_CANCEL);
    });

    EXPECT_EQ(From("silent started 6"),
              (std::vector<std::string>{"silent started 6", "silent file 30", "silent torn down"}));
    EXPECT_TRUE(journal_->Has("full torn down"));
}

// A windowed dialog service as the module installs one: it shows on the GUI
// thread and blocks its caller.
class GuiConfirmation : public DialogService {
  public:
    void ShowError(const ErrorDialogText&) override {}
    void ShowWarning(const MessageText&) override {}
    void ShowInformation(const MessageText&) override {}
    bool AskCredentials(const std::string&, Credentials&) override { return false; }
    Confirmation AskConfirmation(const ConfirmationText& text) override {
        Confirmation answer = Confirmation::kClosed;
        UiHost::Instance().RunOnUiThread([&] {
            QMessageBox box(QMessageBox::Question, QString::fromStdString(text.caption),
                            QString::fromStdString(text.text), QMessageBox::Yes | QMessageBox::No);
            shownOnGuiThread = UiHost::Instance().IsUiThread();
            const int result = box.exec();
            answer = result == QMessageBox::Yes  ? Confirmation::kYes
                     : result == QMessageBox::No ? Confirmation::kNo
                                                 : Confirmation::kClosed;
        });
        return answer;
    }
    std::atomic<bool> shownOnGuiThread{false};
};

TEST_F(QtModeWindowTest, ADialogFromATaskThreadBlocksItWhileTheEngineGoesOn) {
    auto dialogs = std::make_shared<GuiConfirmation>();
    DialogService::InstallWindowed(dialogs);
    tasks_.Script(TASK_DOWNLOAD, TaskScript().Report(FILEPROGRESS_ID, 5).Hold());
    std::atomic<int> answer{-1};
    Run("full", [&] {
        ASSERT_TRUE(WaitUntil([&] { return journal_->Has("full file 5"); }));
        std::thread task([&] {
            answer = static_cast<int>(DialogService::Current().AskConfirmation(
                ConfirmationText{"Caption", "Heading", "Go on?", "Yes", "No"}));
        });
        // The dialog is open on the GUI thread; the engine still forwards.
        std::atomic<bool> open{false};
        ASSERT_TRUE(WaitUntil([&] {
            UiHost::Instance().PostToUiThread(
                [&] { open = QApplication::activeModalWidget() != nullptr; });
            return open.load();
        }));
        // The engine goes on meanwhile: a report reaches the window.
        engine_->Post(FILEPROGRESS_ID, 99);
        EXPECT_TRUE(WaitUntil([&] { return journal_->Has("full file 99"); }));
        EXPECT_EQ(answer.load(), -1) << "the asking thread still waits";
        UiHost::Instance().PostToUiThread([] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) {
                QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            }
        });
        task.join();
        engine_->Post(COMMAND_ID, COMMAND_CANCEL);
    });
    EXPECT_TRUE(dialogs->shownOnGuiThread.load());
    EXPECT_EQ(answer.load(), static_cast<int>(Confirmation::kNo));
}

// A window whose menu item's handler is running when the engine ends it: the
// item's own signal is still being sent (and the menu still works through
// the item) after the handler returns, so the widgets may only go after.
class MenuWindow : public QtModeWindow {
  public:
    static inline MenuWindow* last = nullptr;
    explicit MenuWindow(ModeWindowContext context) : QtModeWindow(std::move(context)) {
        last = this;
    }
    bool Build() override {
        menu = new QMenu;
        item = menu->addAction("Exit");
        QObject::connect(item, &QAction::triggered, [this] {
            HandlerScope scope(*this);
            onItem();
        });
        return true;
    }
    void OnWindowMessage(const Message&) override {}
    void TearDown() override {
        delete menu;
        menu = nullptr;
    }

    QMenu* menu = nullptr;
    QAction* item = nullptr;
    std::function<void()> onItem;
};

TEST(QtModeWindowTearDownTest, AWindowEndedUnderAHandlerGoesOnlyOnceTheToolkitHasReturned) {
    EnsureGui();
    UiHost::Instance().BeginRun();
    ModeWindowContext context;
    context.task = TASK_INIT;
    context.modeName = "silent";
    std::unique_ptr<ModeWindow> handle = QtModeWindow::Make<MenuWindow>(context);
    ASSERT_TRUE(handle->Create());
    MenuWindow* window = MenuWindow::last;
    QPointer<QMenu> menu = window->menu;
    window->onItem = [&] { handle->Destroy(); };  // as the engine does when told to finish
    bool menuAfterHandler = false;
    QObject::connect(window->item, &QAction::triggered, [&] { menuAfterHandler = !menu.isNull(); });
    window->item->trigger();
    EXPECT_TRUE(menuAfterHandler) << "the menu was deleted under its own item's signal";
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 5000)) << "never torn down";
    handle.reset();
}

}  // namespace
}  // namespace kivora::test
