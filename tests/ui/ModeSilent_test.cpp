// The silent window on its own, with a recorder in the engine's place: what
// its icon, tooltip and menu show for the messages it receives, and what it
// answers.
#include "ui/ModeSilent.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QtTest/QTest>

#include "core/Messages.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "description/UpdateFile.h"
#include "tests/transfer/TransferTestKit.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/NotifyDlg.h"
#include "ui/QtModeWindow.h"
#include "ui/SystemTray.h"
#include "ui/XHTMLStatic.h"

namespace kivora::test {
namespace {

class ModeSilentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UiHost::Instance().BeginRun();
        EnsureGui();
        CUpdateFile::Instance().Clear();
        QtModeWindow::CurrentTiming().scale = 0.01;
        engine_ = WorkerThread::Create<MessageRecorder>();
        ASSERT_TRUE(engine_->Start());
    }
    void TearDown() override {
        window_.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return Window() == nullptr; }, 5000));
        QtModeWindow::CurrentTiming().scale = 1;
        CUpdateFile::Instance().Clear();
        CSettings::Instance().Reset();
        engine_->Quit();
        engine_->Wait(10s);
    }

    void Open(const std::string& mode) {
        ModeWindowContext context;
        context.engine = engine_;
        context.task = TASK_INIT;
        context.modeName = mode;
        window_ = CModeSilent::Make(context);
        ASSERT_TRUE(window_->Create());
        ASSERT_TRUE(QTest::qWaitFor([this] { return Tray() != nullptr; }, 5000));
    }
    // Posts `message` and lets the window handle what is queued.
    void Send(Message message) {
        window_->PostWindowMessage(std::move(message));
        QCoreApplication::processEvents();
    }
    static QWidget* Window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "kivoraSilentWindow") {
                return widget;
            }
        }
        return nullptr;
    }
    static CSystemTray* Tray() {
        QWidget* window = Window();
        return window ? window->findChild<CSystemTray*>() : nullptr;
    }
    static QStringList MenuItems() {
        QStringList items;
        const QMenu* menu = Tray()->Icon().contextMenu();
        if (!menu) {
            return {"(no menu)"};
        }
        for (const QAction* action : menu->actions()) {
            items << (action->isSeparator() ? "-" : action->text()) +
                         (action->isEnabled() ? "" : " (x)");
        }
        return items;
    }

    std::shared_ptr<MessageRecorder> engine_;
    std::unique_ptr<ModeWindow> window_;
};

TEST_F(ModeSilentTest, TheTooltipFollowsTheProgressUntilTheUpdateHasFinished) {
    Open("verysilent");
    CSettings::Instance().SetAppName("Editor");
    Send({TASKSTARTED_ID, TASK_DOWNLOAD, 0, {}, {}});
    for (const int percent : {0, 45, 100}) {
        // A file's own percent is not the task's.
        Send({FILEPROGRESS_ID, 100 - percent, 0, "notes.txt", {}});
        Send({TOTALPROGRESS_ID, percent, 0, {}, {}});
        const QString expected = QString("Editor: downloading %1%").arg(percent);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Tray()->Tooltip() == expected; }, 5000))
            << Tray()->Tooltip().toStdString();
    }
    EXPECT_TRUE(Tray()->Animating());
    Send({ERROR_ID, ERROR_NONEWVERSION, 0, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine_->Count(COMMAND_ID) > 0; }, 5000));
    EXPECT_FALSE(Tray()->Animating());
    const QString finishedTip = Tray()->Tooltip();
    Send({TOTALPROGRESS_ID, 10, 0, {}, {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(Tray()->Tooltip(), finishedTip) << "no refresh once finished";
    EXPECT_EQ(engine_->OfId(COMMAND_ID).back().wParam, COMMAND_FINISH);
}

// The very silent mode shows no notification: once installed, its tooltip
// no longer claims to be installing.
TEST_F(ModeSilentTest, AVerySilentInstallEndsWithTheTooltipSayingItIsDone) {
    CSettings::Instance().SetAppName("Editor");
    CUpdateFile::Instance().AddPopup({"Web site", "http://127.0.0.1:9/", "", "", ""});
    Open("verysilent");
    Send({TASKSTARTED_ID, TASK_INSTALL, 0, {}, {}});
    Send({TOTALPROGRESS_ID, 100, 0, {}, {}});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Tray()->Tooltip() == "Editor: installing 100%"; }, 5000))
        << Tray()->Tooltip().toStdString();
    Send({TASKCOMPLETE_ID, TASK_INSTALL, 0, {}, {}});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Tray()->Tooltip() == "Editor: the update is installed"; }, 5000))
        << Tray()->Tooltip().toStdString();
}

TEST_F(ModeSilentTest, TheMenuFollowsTheStateAndIsGoneWhileRollingBack) {
    CUpdateFile& update = CUpdateFile::Instance();
    update.forceUpdate = true;
    update.AddPopup({"Web site", "http://127.0.0.1:9/", "", "", ""});
    update.AddPopup({"-", "", "", "", ""});
    Open("silent");
    const QString about = "About  kivoraupdater...";
    EXPECT_EQ(MenuItems(), (QStringList{about, "-", "Exit (x)"}));
    Send({TASKSTARTED_ID, TASK_INSTALL, 0, {}, {}});
    Send({TASKCOMPLETE_ID, TASK_INSTALL, 0, {}, {}});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return MenuItems() == QStringList{about, "-", "Web site", "-", "Exit"};
        },
        5000))
        << MenuItems().join(", ").toStdString();
    EXPECT_EQ(engine_->Count(COMMAND_ID), 0u) << "popup items keep the icon after the install";
    EXPECT_EQ(Tray()->Tooltip(), "Update is complete!\nNew version: ");

    Send({TASKSTARTED_ID, TASK_ROLLBACK, 0, {}, {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return MenuItems() == QStringList{"(no menu)"}; }, 5000));
}

TEST_F(ModeSilentTest, ExitAfterTheEndFinishesAndAboutAsksForTheAboutBox) {
    CUpdateFile::Instance().AddPopup({"Web site", "http://127.0.0.1:9/", "", "", ""});
    Open("silent");
    Send({TASKCOMPLETE_ID, TASK_INSTALL, 0, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return MenuItems().size() == 4; }, 5000));
    QMenu* menu = Tray()->Icon().contextMenu();
    menu->actions().front()->trigger();
    EXPECT_TRUE(engine_->WaitFor(ABOUT_ID));
    emit Tray()->DoubleClicked();
    EXPECT_TRUE(engine_->WaitFor(ABOUT_ID, 2));
    menu->actions().back()->trigger();
    ASSERT_TRUE(engine_->WaitFor(COMMAND_ID));
    EXPECT_EQ(engine_->OfId(COMMAND_ID).back().wParam, COMMAND_FINISH);
}

// Exit during the update asks first; Return there keeps the update (No is
// the default), Yes stops it.
TEST_F(ModeSilentTest, ExitDuringTheUpdateAsksAndReturnKeepsTheUpdate) {
    Open("silent");
    ASSERT_TRUE(QTest::qWaitFor([&] { return MenuItems().size() == 3; }, 5000));
    const auto exitWith = [&](const std::function<void(QDialog&)>& answer) {
        DialogWatcher watcher(nullptr, answer);
        Tray()->Icon().contextMenu()->actions().back()->trigger();
        EXPECT_EQ(watcher.Shown(), 1);
    };
    exitWith([](QDialog& d) {
        QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
    });
    exitWith([](QDialog& d) { d.findChild<QPushButton*>("yes")->click(); });
    // Messages arrive in order: a stop from Return would be here first.
    ASSERT_TRUE(engine_->WaitFor(COMMAND_ID));
    ASSERT_EQ(engine_->Count(COMMAND_ID), 1u) << "Return stopped the update";
    EXPECT_EQ(engine_->OfId(COMMAND_ID).back().wParam, COMMAND_CANCEL);
}

TEST_F(ModeSilentTest, UserInterfaceTasksCompleteAtOnceAndOthersGoOnWithTheNext) {
    Open("verysilent");
    Send({TASKSTARTED_ID, TASK_AGREEMENT, 0, {}, {}});
    Send({TASKCOMPLETE_ID, TASK_CHECKVERSION, 0, {}, {}});
    Send({REGISTERRESULT_ID, 0, 0, "/app/lib.so", {}});
    Send({QUESTION_ID, QUESTION_DELETEFILE, 0, "/app/old.txt", {}});
    ASSERT_TRUE(engine_->WaitFor(QUESTIONANSWER_ID));
    ASSERT_TRUE(engine_->WaitFor(CONTINUE_ID));
    ASSERT_TRUE(engine_->WaitFor(COMMAND_ID));
    EXPECT_EQ(engine_->OfId(TASKCOMPLETE_ID).at(0).wParam, TASK_AGREEMENT);
    const Message next = engine_->OfId(COMMAND_ID).at(0);
    EXPECT_EQ(next.wParam, COMMAND_STARTTASK);
    EXPECT_EQ(next.lParam, TASK_HTMLMESSAGE);
    const Message answer = engine_->OfId(QUESTIONANSWER_ID).at(0);
    EXPECT_EQ(answer.lParam, ANSWER_YES);
    EXPECT_EQ(answer.text, ANSWER_UNATTENDED);
}

TEST_F(ModeSilentTest, WithCustomNotifyTheNotifierShowsEveryNotificationUnderOneTitle) {
    TempDir dir;
    QImage skin(200, 80, QImage::Format_RGB32);
    skin.fill(Qt::darkBlue);
    ASSERT_TRUE(skin.save(QString::fromStdString((dir / "skin.png").string())));
    const std::string ini =
        dir.Write("KivoraUpdate.ini", "[UPDATER]\r\nCUSTOMNOTIFY=true\r\n[NOTIFY]\r\nSKIN=" +
                                          (dir / "skin.png").string() +
                                          "\r\nDESCRIPTIONRECT=10,30,190,70\r\n")
            .string();
    CSettings::Instance().Load(ini);
    const qsizetype balloons = CSystemTray::Balloons().size();
    Open("silent");
    CNotifyDlg* popup = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        popup = qobject_cast<CNotifyDlg*>(widget) ? qobject_cast<CNotifyDlg*>(widget) : popup;
    }
    ASSERT_NE(popup, nullptr);
    Send({TASKSTARTED_ID, TASK_CHECKVERSION, 0, {}, {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
    EXPECT_EQ(popup->Title(), "KivoraUpdater notification");
    EXPECT_EQ(popup->Description()->Text(), "Checking for new version...");
    Send({ERROR_ID, ERROR_SERVER, 0, {}, {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine_->Count(COMMAND_ID) > 0; }, 5000));
    EXPECT_EQ(popup->Title(), "KivoraUpdater notification") << "not the balloon's error title";
    EXPECT_NE(popup->Description()->Text(), "Checking for new version...");
    EXPECT_EQ(CSystemTray::Balloons().size(), balloons) << "no balloons beside the popup";
}

}  // namespace
}  // namespace kivora::test
