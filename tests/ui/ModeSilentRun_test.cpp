// Whole updates in the "silent" and "verysilent" modes: the real engine and
// tasks against nginx on loopback, the test's main thread serving the GUI as
// the updater's does, and the user's clicks made on the GUI thread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ServiceRegistry.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "description/EventTable.h"
#include "description/InstalledSections.h"
#include "description/RestoreInfo.h"
#include "description/UpdateFile.h"
#include "install/ProcessControl.h"
#include "process/UpdateProcess.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/DescriptionTestUtil.h"
#include "tests/support/EngineLogFile.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/TestRun.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/ConfirmationDlg.h"
#include "ui/QtModeWindow.h"
#include "ui/SystemTray.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Drives updates from the version check to the install or the rollback and judges them by the
// engine's log, the balloons shown and the application's notes.txt. A test calls Serve to publish
// an update description and Configure to write and load the settings, and only then Run, which
// starts the engine and serves the GUI on the calling thread until the engine has ended. User
// actions come from a helper thread through OnGui or from a DialogWatcher set up before Run. The
// engine's model and settings live in process-wide instances, so the fixture clears them around
// the tests.
const std::string kNotification = "KivoraUpdater notification|";

class SilentRunTest : public ::testing::Test {
  protected:
    // One server does for the suite. Serve publishes its description under the same path in each
    // test, so a test has to call it before Run to get its own content.
    static void SetUpTestSuite() {
        server_ = new LoopbackNginx();
        ASSERT_TRUE(server_->Start());
        server_->AddFile("silent/notes.txt", "notes 2.0\n");
        CServiceRegistry::RegisterAll();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Puts the process-wide state into a known condition, since an earlier test in the same
    // process may have changed it. The shorter timing values set here are put back to 1, 60 and
    // 1000ms by TearDown.
    void SetUp() override {
        CoreResetInstances();
        ClearModel();
        QtModeWindow::CurrentTiming().scale = 0.02;
        CProcessControl::SetCountdownTiming(20, 50ms);
        // The counter is static, so the tests get SilentApp1, SilentApp2 and so on. The name is
        // also the file name of the program, which keeps a process of one test apart from that of
        // another.
        appName_ = "SilentApp" + std::to_string(++counter_);
        dir_.Write("app/notes.txt", "notes 1.0\n");
        std::filesystem::create_directories(dir_ / "updater");
        // The balloon list is shared by the whole process and keeps growing; this mark lets
        // Balloons leave out what earlier tests showed.
        balloonsBefore_ = CSystemTray::Balloons().size();
    }
    void TearDown() override {
        QtModeWindow::CurrentTiming().scale = 1;
        CProcessControl::SetCountdownTiming(60, 1000ms);
        CRunInfo::Instance().SetWindowMode("");
        ClearModel();
    }
    // Besides SetUp and TearDown, the rollback test calls this between its two runs, because the
    // description read by the first would otherwise still be in these instances.
    static void ClearModel() {
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CInstalledSections::Instance().Clear();
        CRestoreActionList::Run().Clear();
        CRestoreInfo::Instance().Clear();
        CRunInfo::Instance().SetApplicationClosed(false);
    }

    // Serves a description of version 2.0 that downloads `file` and copies
    // it over the application's notes; `general` and `rest` go into GENERAL
    // and after FILES.
    void Serve(const std::string& file, const std::string& general = {},
               const std::string& rest = {}) {
        server_->AddFile(
            "silent/UpdateInfo.xml",
            Utf16File("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<UPDATEINFO><GENERAL>"
                      "<VERSION>2.0</VERSION><SELFUPDATE>false</SELFUPDATE>"
                      "<ENABLEROLLBACK>true</ENABLEROLLBACK>" +
                      general +
                      "</GENERAL><FILES><FILE name=\"notes\"><ACTION type=\"download\">"
                      "<LOCATION>" +
                      server_->Url("silent/" + file) +
                      "</LOCATION><DESTINATION>notes.txt</DESTINATION></ACTION>"
                      "<ACTION type=\"copy\"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION>"
                      "<NEWLOCATION>%approot%/notes.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE>"
                      "</ACTION></FILE></FILES>" +
                      rest + "</UPDATEINFO>\n"));
    }

    // The settings of a run in `mode`, read as start-up reads them.
    void Configure(const std::string& mode) {
        const std::string file = (dir_ / "updater/KivoraUpdate.ini").string();
        dir_.Write("updater/KivoraUpdate.ini",
                   "[UPDATER]\r\nRUNMODE=" + mode +
                       "\r\n[UPDATEINFO]\r\nURL=" + server_->Url("silent/UpdateInfo.xml") +
                       "\r\nSERVERTIMEOUT=5000\r\n[APPLICATION]\r\nNAME=" + appName_ +
                       "\r\nLOCATION=" + AppProgram() + "\r\nROOT=" + dir_.str() +
                       "app\r\nVERSION=1.0\r\n[PROXY]\r\nTYPE=directconnection\r\n");
        CPathResolver& paths = CPathResolver::Instance();
        // dir_.str() is joined to the folder names without a slash, so it has to end in one for
        // these paths to meet the files written through dir_. The folder, the settings file and
        // the loaded settings are in place before SetUpRun is called.
        paths.SetUpdaterFolder(dir_.str() + "updater/");
        CRunInfo::Instance().SetSettingsFile(file);
        CSettings::Instance().Load(file);
        ASSERT_TRUE(paths.SetUpRun());
    }
    // Configure names this path as LOCATION in each test, but the file exists only after
    // StartApplication.
    std::string AppProgram() const { return dir_.str() + "app/bin/" + appName_; }

    // Starts the application (a copy of sleep) so that the install must
    // close it.
    void StartApplication() {
        std::filesystem::create_directories(dir_ / "app/bin");
        std::filesystem::copy_file("/bin/sleep", AppProgram());
        std::filesystem::permissions(AppProgram(), std::filesystem::perms::owner_all);
        // Ten minutes of sleep outlast the test's run, so when the process is gone afterwards the
        // update has closed it.
        ASSERT_TRUE(app_.Start({AppProgram(), "600"}, (dir_ / "app.log").string()));
    }

    // Runs the update with the main thread serving the GUI and `during` on a
    // helper thread meanwhile; the engine's log lines.
    Lines Run(const std::function<void()>& during = {}) {
        // Opened before the engine is created and read after Join, so that the returned lines
        // cover the engine's whole life.
        EngineLogFile log(dir_ / "UpdaterLog.Log");
        auto engine = WorkerThread::Create<CUpdateProcess>(TestRun());
        UiHost& ui = UiHost::Instance();
        ui.BeginRun();
        EXPECT_TRUE(engine->Start());
        // The calling thread is busy in RunUntilEnded, so the user's part needs a thread of its
        // own. It captures by reference, hence the join before this function returns.
        std::thread helper([&] {
            if (during) {
                during();
            }
        });
        ui.RunUntilEnded(*engine);
        helper.join();
        engine->Join();
        return log.Lines();
    }

    // Helper thread: runs `work` on the GUI thread.
    static void OnGui(const std::function<void()>& work) { UiHost::Instance().RunOnUiThread(work); }
    // Helper thread: polls `condition` on the GUI thread until it holds.
    static bool WaitOnGui(const std::function<bool()>& condition) {
        // Gives up after 30 seconds and returns false, so a state that never comes fails a check
        // instead of hanging the test. The pause between polls leaves the GUI thread time for its
        // own work.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool holds = false;
            // holds is read right after this call, which relies on OnGui returning only when the
            // work is done.
            OnGui([&] { holds = condition(); });
            if (holds) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // GUI thread: the silent window's menu; null while there is none.
    static QMenu* TrayMenu() {
        // Walks Qt's widgets, which is allowed on the GUI thread alone; helper threads get here
        // through OnGui or WaitOnGui.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "kivoraSilentWindow") {
                auto* tray = widget->findChild<CSystemTray*>();
                return tray ? tray->Icon().contextMenu() : nullptr;
            }
        }
        return nullptr;
    }
    static QAction* MenuAction(const QString& text) {
        QMenu* menu = TrayMenu();
        // Without a menu the loop runs over an empty list and the result is null, so tests can
        // poll for an item before the window exists.
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // The balloons asked for during this test.
    QStringList Balloons() const { return CSystemTray::Balloons().mid(balloonsBefore_); }
    // SetUp writes "notes 1.0" and the server holds "notes 2.0", so the content tells whether the
    // install took effect or the old state was kept.
    std::string Notes() const { return TempDir::Read(dir_ / "app/notes.txt"); }

    static inline LoopbackNginx* server_ = nullptr;
    static inline int counter_ = 0;
    TempDir dir_;
    // Declared after dir_ because it is built from its path; members are initialised in this order
    // and destroyed in reverse, so it goes before the folder does.
    CoreCurrentDir cwd_{dir_.path()};
    std::string appName_;
    qsizetype balloonsBefore_ = 0;
    LoopbackProcess app_;
};

// Streamed into the checks, so a failed one prints the whole log.
std::string Join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Stands last in the expected sequences, which makes the end of the process come after the tasks
// listed before it.
const std::string kFinish = "CUpdateProcess::OnThreadMessage -> finish update process";

// No helper work is passed to Run, so nobody clicks Exit: if the window waited for the user, Run
// would not return.
TEST_F(SilentRunTest, ASilentUpdateWithoutPopupItemsEndsByItself) {
    Serve("notes.txt");
    Configure("silent");
    const Lines log = Run();
    EXPECT_TRUE(ContainsInOrder(
        log, {"  create new user interface: SILENT MODE", "task ready: TASK_CHECKVERSION",
              "task ready: TASK_DOWNLOAD", "task ready: TASK_INSTALL", kFinish}))
        << Join(log);
    EXPECT_EQ(Notes(), "notes 2.0\n");
    // Compares the whole list, so an extra, missing or misplaced balloon fails as well.
    EXPECT_EQ(Balloons(),
              (QStringList{
                  QString::fromStdString(kNotification) + "Checking for new version...",
                  QString::fromStdString(kNotification) + "Downloading files...",
                  QString::fromStdString(kNotification) + "Installing...",
                  QString::fromStdString(kNotification) + "Update is complete!\nNew version: 2.0",
              }));
}

TEST_F(SilentRunTest, WithPopupItemsTheIconStaysAfterTheInstallUntilExit) {
    Serve("notes.txt", {},
          "<POPUPMENU><ITEM><TEXT>Web site</TEXT><LOCATION>http://127.0.0.1:9/</LOCATION></ITEM>"
          "<ITEM><TEXT>-</TEXT></ITEM><ITEM><TEXT>Read me</TEXT><LOCATION>%approot%/none.txt"
          "</LOCATION></ITEM></POPUPMENU>");
    Configure("silent");
    QStringList before;
    QStringList after;
    const Lines log = Run([&] {
        // Exit is in the menu from the start, so this only waits for the menu itself and the items
        // are noted while the update is still running.
        EXPECT_TRUE(WaitOnGui([&] { return MenuAction("Exit") != nullptr; }));
        OnGui([&] {
            for (QAction* action : TrayMenu()->actions()) {
                before << (action->isSeparator() ? "-" : action->text());
            }
        });
        // The popup items appear only in the finished state, so waiting for one of them means
        // waiting for the end of the install. On a timeout the assertion leaves this lambda only,
        // not the test.
        ASSERT_TRUE(WaitOnGui([&] { return MenuAction("Read me") != nullptr; }))
            << "the menu never showed the popup items";
        OnGui([&] {
            for (QAction* action : TrayMenu()->actions()) {
                after << (action->isSeparator() ? "-" : action->text());
            }
            // Looked up and triggered within one call on the GUI thread, so the menu cannot change
            // in between. This click is what lets Run return.
            MenuAction("Exit")->trigger();
        });
    });
    EXPECT_EQ(before, (QStringList{"About  kivoraupdater...", "-", "Exit"}));
    EXPECT_EQ(after,
              (QStringList{"About  kivoraupdater...", "-", "Web site", "-", "Read me", "Exit"}));
    EXPECT_TRUE(ContainsInOrder(log, {"task ready: TASK_INSTALL", kFinish})) << Join(log);
    // The install has ended before Exit is chosen, and still the process may finish once only.
    EXPECT_EQ(CountOf(log, kFinish), 1);
    EXPECT_EQ(Notes(), "notes 2.0\n");
}

TEST_F(SilentRunTest, AnErrorRollsBackWithOrWithoutItsNotification) {
    for (const bool showErrors : {true, false}) {
        SCOPED_TRACE(showErrors ? "SHOWERRORS true" : "SHOWERRORS false");
        // SetUp runs once for the test but the loop makes two updates, so the model and the
        // balloon mark are renewed by hand for each.
        ClearModel();
        balloonsBefore_ = CSystemTray::Balloons().size();
        // The server never gets a file of this name, so the version check passes and the download
        // is the step that fails.
        Serve("missing.txt",
              std::string("<SHOWERRORS>") + (showErrors ? "true" : "false") + "</SHOWERRORS>");
        Configure("silent");
        const Lines log = Run();
        EXPECT_TRUE(ContainsInOrder(
            log, {"starting task: TASK_DOWNLOAD", "ERROR: file notes not found",
                  "starting task: TASK_ROLLBACK", "task ready: TASK_ROLLBACK", kFinish}))
            << Join(log);
        EXPECT_EQ(Notes(), "notes 1.0\n");
        const QStringList balloons = Balloons();
        // Must stop the test when it fails, since the next check reads the element at index 1.
        ASSERT_GE(balloons.size(), 2);
        EXPECT_EQ(balloons[1], QString::fromStdString(kNotification) + "Downloading files...");
        if (showErrors) {
            // Five balloons: checking, downloading, the error, the rollback and the closing
            // message. The version kept, 1.0, is the one Configure writes.
            ASSERT_EQ(balloons.size(), 5) << balloons.join(" / ").toStdString();
            EXPECT_TRUE(balloons[2].startsWith("Error|")) << balloons[2].toStdString();
            EXPECT_EQ(balloons[3],
                      QString::fromStdString(kNotification) + "Rolling back changes...");
            // The end says what the user has now.
            EXPECT_TRUE(balloons[4].startsWith("Error|"));
            EXPECT_TRUE(balloons[4].endsWith(
                "was not updated. Version 1.0 is kept: every change made so far has been undone."))
                << balloons[4].toStdString();
        } else {
            // With errors hidden the list ends at the download: neither the error nor the rollback
            // nor the end is announced, although the rollback runs just the same.
            EXPECT_EQ(balloons.size(), 2)
                << "the icon is gone: " << balloons.join(" / ").toStdString();
        }
    }
}

TEST_F(SilentRunTest, VerySilentAnswersTheCloseQuestionWithoutADialogOrANotification) {
    StartApplication();
    Serve("notes.txt", "<CLOSEAPPLICATION>true</CLOSEAPPLICATION>");
    Configure("verysilent");
    QStringList dialogs;
    // Records the class of the dialogs it sees and clicks nothing. It has to exist before Run, as
    // the question comes up during the update.
    DialogWatcher watcher([&](QDialog& dialog) { dialogs << dialog.metaObject()->className(); },
                          {});
    const Lines log = Run();
    // Question 2 asks whether to close the application. Answer 0 stands for yes, as the install
    // goes on and the process is gone; the next test gets 1 by clicking No.
    EXPECT_TRUE(ContainsInOrder(
        log, {"  create new user interface: SILENT MODE", "QUESTION_ID: 2",
              "QUESTIONANSWER_ID: question: 2 -> answer: 0", "task ready: TASK_INSTALL", kFinish}))
        << Join(log);
    EXPECT_FALSE(dialogs.contains("kivora::CConfirmationDlg")) << dialogs.join(", ").toStdString();
    EXPECT_TRUE(Balloons().isEmpty()) << Balloons().join(" / ").toStdString();
    EXPECT_FALSE(app_.IsAlive());
    EXPECT_EQ(Notes(), "notes 2.0\n");
}

TEST_F(SilentRunTest, SilentAsksTheCloseQuestionAndNoRollsBack) {
    StartApplication();
    Serve("notes.txt", "<CLOSEAPPLICATION>true</CLOSEAPPLICATION>");
    Configure("silent");
    QStringList asked;
    DialogWatcher watcher({}, [&](QDialog& dialog) {
        // Other dialogs may pass through the watcher too; the cast yields null for them and they
        // are left alone.
        if (auto* confirmation = qobject_cast<CConfirmationDlg*>(&dialog)) {
            asked << confirmation->windowTitle();
            for (QPushButton* button : confirmation->findChildren<QPushButton*>()) {
                if (button->text() == "No") {
                    button->click();
                }
            }
        }
    });
    const Lines log = Run();
    // One entry means the question was put to the user exactly once.
    EXPECT_EQ(asked, QStringList{"Close application"});
    EXPECT_TRUE(
        ContainsInOrder(log, {"QUESTION_ID: 2", "QUESTIONANSWER_ID: question: 2 -> answer: 1",
                              "ERROR: close app", "task ready: TASK_ROLLBACK", kFinish}))
        << Join(log);
    // After No the application must still run, and the rollback leaves the old notes in place.
    EXPECT_TRUE(app_.IsAlive());
    EXPECT_EQ(Notes(), "notes 1.0\n");
}

TEST_F(SilentRunTest, AShowNotifierEventSuppressesTheNextAutomaticNotificationOnly) {
    Serve("notes.txt", {},
          "<EVENTS><AFTERDOWNLOAD><ACTION type=\"shownotifier\"><TITLE>Heads up</TITLE>"
          "<DESCRIPTION>The install follows</DESCRIPTION></ACTION></AFTERDOWNLOAD></EVENTS>");
    Configure("silent");
    const Lines log = Run();
    EXPECT_TRUE(
        ContainsInOrder(log, {"handle eventaction SHOWNOTIFIER", "task ready: TASK_INSTALL"}))
        << Join(log);
    // "Installing..." is absent because the event's balloon came just before it was due. The
    // suppression is then used up, so the completion message shows again.
    EXPECT_EQ(Balloons(),
              (QStringList{
                  QString::fromStdString(kNotification) + "Checking for new version...",
                  QString::fromStdString(kNotification) + "Downloading files...",
                  "Heads up|The install follows",
                  QString::fromStdString(kNotification) + "Update is complete!\nNew version: 2.0",
              }));
}

}  // namespace
}  // namespace kivora::test
