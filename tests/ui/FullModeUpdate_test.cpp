// Whole full-mode updates of the real engine and tasks against nginx on
// loopback, run in this program: the main thread serves the wizard as the
// updater's does, and a driver thread clicks through it like a user, waiting
// for each page or dialog with a deadline.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "app/UpdaterApp.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "description/EventTable.h"
#include "description/InstalledSections.h"
#include "description/UpdateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UpdateRun.h"
#include "tests/support/WestonDisplay.h"
#include "ui/ConfirmationDlg.h"
#include "ui/ErrorDlg.h"
#include "ui/ModeFullWizard.h"
#include "ui/QtModeWindow.h"
#include "ui/TreeUpdater.h"
#include "ui/WebBrowser.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These are the contents an installation starts with. The server offers "core 2.0\n" and "extras
// 2.0\n" instead, so comparing a file with these strings shows whether a run replaced it or left
// it alone.
constexpr const char* kOldCore = "core 1.0\n";
constexpr const char* kOldExtras = "extras 1.0\n";

// What the description of a run holds.
struct Content {
    // SetUp installs version "1.0", so "2.0" counts as newer. A test that wants no new version
    // sets "1.0" here.
    std::string version = "2.0";
    bool page = true;
    bool agreement = true;
    bool forced = false;
    bool sections = true;  // sections count as new while none is installed
    // Goes as it stands into the askuser attribute, hence text and not a bool.
    std::string shortcutsAsk = "true";
    bool slowCore = false;  // the core file comes slowly (512 KiB at 256 KiB/s)
    // Read when slowCore is set. It must name a file that SetUp has put on the server:
    // big-core.txt at 512 KiB or huge-core.txt at 1280 KiB.
    const char* slowCoreName = "big-core.txt";
    // Raw markup, pasted unescaped, so that a test can place whole elements such as BEFOREDOWNLOAD
    // here.
    std::string events;  // inside EVENTS
};

// Without web page and agreement; `slow`: the download takes about two seconds.
Content NoUserPages(bool slow) {
    // With page and agreement off, the wizard goes from page 1 straight to page 5. A slow core
    // file of 512 KiB at 256 KiB/s gives the two seconds.
    Content content;
    content.page = content.agreement = false;
    content.slowCore = slow;
    return content;
}

// The text `work` reads on the GUI thread.
QString OnGuiText(const std::function<QString()>& work) {
    // The lambda writes to this local by reference, so the text can be returned only because the
    // call waits for the work. The text stays empty if no GUI ran it.
    QString result;
    UiHost::Instance().RunOnUiThread([&] { result = work(); });
    return result;
}

// Runs `work` on the GUI thread and returns its result; false when no GUI ran it.
bool OnGui(const std::function<bool()>& work) {
    // Starting from false lets Until poll before the GUI exists and lets Abandon stop once it is
    // gone: both cases look like a condition that does not hold.
    bool result = false;
    UiHost::Instance().RunOnUiThread([&] { result = work(); });
    return result;
}

// Looks the wizard up afresh on each call, because it comes and goes within a run and a kept
// pointer could dangle. It reads widgets, so it belongs on the GUI thread. A hidden wizard counts
// as none, which gives null.
CModeFullWizard* Wizard() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* wizard = qobject_cast<CModeFullWizard*>(widget); wizard && wizard->isVisible()) {
            return wizard;
        }
    }
    return nullptr;
}

// Searches the current page alone, because names repeat: both page 8 and page 9 are asked for an
// "explanation" label. The result is null without a wizard, a page or a matching child, so code
// that uses it unchecked must first have waited for the right page.
template <class T>
T* Find(const char* name) {
    CModeFullWizard* wizard = Wizard();
    return wizard && wizard->currentPage() ? wizard->currentPage()->findChild<T*>(name) : nullptr;
}

// Searches the whole wizard, unlike Find, because "next", "finish" and "cancel" are wanted
// whichever page is current.
QPushButton* Button(const char* name) {
    CModeFullWizard* wizard = Wizard();
    return wizard ? wizard->findChild<QPushButton*>(name) : nullptr;
}

// The watermark reaches the buttons' separator: its label shows a picture
// as high as the label itself.
bool WatermarkFillsItsColumn() {
    // Needs a visible wizard, since the pointer is used unchecked. The first visible label at its
    // parent's left edge that holds a picture decides the result; later labels are not looked at.
    for (const QLabel* label : Wizard()->findChildren<QLabel*>()) {
        if (label->isVisible() && label->x() == 0 && !label->pixmap().isNull()) {
            return label->pixmap().height() == label->height() && label->height() > 314;
        }
    }
    return false;
}

// A button that is missing, hidden or disabled is not usable, and neither is one inside a hidden
// parent, for which isVisible() is false too.
bool Usable(const char* name) {
    QPushButton* button = Button(name);
    return button && button->isVisible() && button->isEnabled();
}

// The driver: waits on the GUI thread's state and clicks like a user.
class User {
  public:
    // Waits until `condition` holds on the GUI thread.
    bool Until(const std::function<bool()>& condition, const std::string& what) {
        // The 60 seconds count for this one wait, not for the whole run. The clock is read after a
        // failed try, so the condition is tested at least once, and one that holds late still
        // passes.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!OnGui(condition)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "never came: " << what;
                // The failure sticks: AtPage and Answer return false at once from now on, so the
                // steps of a script built on them don't wait a minute apiece after the first one
                // that never came.
                failed_ = true;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // The page `id` with `button` ("next" or "finish") usable.
    bool AtPage(int id, const char* button) {
        // Page and button are read in one call on the GUI thread, so both belong to the same
        // moment. Reading them separately could pair the new page with the old page's button
        // state.
        return !failed_ && Until(
                               [&] {
                                   CModeFullWizard* wizard = Wizard();
                                   return wizard && wizard->currentId() == id && Usable(button);
                               },
                               "page " + std::to_string(id) + " with " + button);
    }
    // Clicks on the GUI thread without waiting for what the click starts.
    void Click(const std::function<QAbstractButton*()>& find) {
        // Posted and not waited for, because a click may open a modal dialog whose loop ends only
        // when the driver answers it; waiting here would block the driver for good. `find` is
        // copied since the click runs after this method has returned.
        UiHost::Instance().PostToUiThread([find] {
            // The button is looked up when the click runs, not when it was asked for. If it is
            // gone by then nothing is clicked, and the script's next wait reports it.
            if (QAbstractButton* button = find()) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
    }
    // The lambda keeps just the pointer and runs after Press has returned, so `name` must outlive
    // the call. String literals do, and the same holds for Choose and Answer.
    void Press(const char* name) {
        Click([name] { return Button(name); });
    }
    // Looks on the current page, where radio buttons and check boxes live; Press looks in the
    // whole wizard.
    void Choose(const char* name) {
        Click([name] { return Find<QAbstractButton>(name); });
    }
    // Waiting for the page id before pressing keeps two calls in a row apart. After Next(0),
    // Next(1) waits until page 1 has really come, so its click cannot land on page 0 a second
    // time.
    void Next(int page) {
        if (AtPage(page, "next")) {
            Press("next");
        }
    }
    // The modal dialog of type D, answered with its button `name`.
    template <class D>
    bool Answer(const char* name) {
        // The dialog's type is checked, so a different dialog that happens to be open is not
        // answered by mistake. The class name goes into the failure message.
        if (failed_ || !Until([] { return qobject_cast<D*>(QApplication::activeModalWidget()); },
                              D::staticMetaObject.className())) {
            return false;
        }
        Click([name] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return dialog ? dialog->findChild<QAbstractButton*>(name) : nullptr;
        });
        // Waits until the dialog is gone, so that a second Answer for the same type cannot find
        // the old one. The cancel test depends on this when it answers "no" and then "yes".
        return Until([] { return !qobject_cast<D*>(QApplication::activeModalWidget()); },
                     "the dialog closes");
    }
    // After a failure: ends the run as a user could.
    void Abandon() {
        // The main thread stays inside the updater's Run() until the wizard ends, so a driver that
        // simply gave up would leave the test hanging. This closes whatever is open, one step a
        // round, for at most 60 seconds.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline &&
               OnGui([] { return Wizard() != nullptr || QApplication::activeModalWidget(); })) {
            UiHost::Instance().PostToUiThread([] {
                // A modal dialog is dealt with first because it blocks the wizard behind it.
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    auto* yes = dialog->findChild<QAbstractButton*>("yes");
                    // "yes" agrees to a question such as the one asked on cancelling. A dialog
                    // without such a button is rejected.
                    yes ? yes->click() : dialog->reject();
                } else if (CModeFullWizard* wizard = Wizard()) {
                    // Rejecting the wizard may bring up a confirmation; the next round of the loop
                    // then finds it and answers "yes".
                    Usable("finish") ? Button("finish")->click() : wizard->reject();
                }
            });
            std::this_thread::sleep_for(50ms);
        }
    }
    bool Failed() const { return failed_; }

  private:
    // Written and read on the driver thread alone, so it needs no lock.
    bool failed_ = false;
};

// A run uses the real process-wide objects (settings, description, events, installed sections,
// paths), so state could leak from one run to the next. RunServed resets them before each run, and
// TearDown clears three of them again for the tests that follow. The installed files, the server
// and the log belong to `run_`.
class FullModeUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so no wizard is driven against
        // a server that never started.
        ASSERT_TRUE(run_.StartServer());
        run_.AddAppFile("bin/app", "#!/bin/sh\necho app 1.0\n", 0755);
        run_.AddAppFile("core.txt", kOldCore);
        run_.AddAppFile("extras.txt", kOldExtras);
        run_.Server().AddFile("core.txt", "core 2.0\n");
        // At the slow rate of 256 KiB/s this file takes 512 / 256 = 2 seconds and the next one
        // 1280 / 256 = 5 seconds.
        run_.Server().AddFile("big-core.txt", PatternBytes(512 * 1024));
        run_.Server().AddFile("huge-core.txt", PatternBytes(1280 * 1024));
        run_.Server().AddFile("extras.txt", "extras 2.0\n");
        run_.Server().AddFile("news.html",
                              "<html><body><h1>What is new</h1><img src='pic.png'></body></html>");
        run_.WriteSettings("TestApp", "1.0");
        // This timing is shared by the whole process, which is why TearDown puts 1.0 back.
        QtModeWindow::CurrentTiming().scale = 0.05;
    }
    void TearDown() override {
        QtModeWindow::CurrentTiming().scale = 1.0;
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CInstalledSections::Instance().Clear();
    }

    // Builds the description by pasting the values in unescaped. Optional parts are left out
    // altogether when their flag is off, except EVENTS, which is then empty.
    std::string Description(const Content& c) {
        // The slow address has another file name, but the download's DESTINATION is core.txt in
        // both cases, so the copy step below needs no variant.
        const std::string core = c.slowCore
                                     ? run_.Server().Url(std::string("slow/") + c.slowCoreName)
                                     : run_.Server().Url("core.txt");
        std::string xml =
            R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>)" +
            c.version +
            R"(</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE>)";
        if (c.forced) {
            xml += "<FORCEUPDATE>true</FORCEUPDATE>";
        }
        if (c.agreement) {
            xml += "<LICENSE>Use it kindly.</LICENSE>";
        }
        xml += "</GENERAL>\n";
        if (c.page) {
            xml += "<HTMLMESSAGE><URL>" + run_.Server().Url("news.html") +
                   "</URL><TIME>2</TIME></HTMLMESSAGE>\n";
        }
        // The section attribute ties a file to the SECTION of the same name further down. That is
        // how unchecking "Extras" in the tree keeps extras.txt from being replaced.
        xml +=
            R"(<FEATURES><FEATURE><TEXT>Faster</TEXT><LINK>http://127.0.0.1:9/</LINK></FEATURE></FEATURES>
  <FILES>
    <FILE name="core" section="core">
      <ACTION type="download"><LOCATION>)" +
            core + R"(</LOCATION><DESTINATION>core.txt</DESTINATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%core.txt</OLDLOCATION><NEWLOCATION>%approot%/core.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
    </FILE>
    <FILE name="extras" section="extras">
      <ACTION type="download"><LOCATION>)" +
            run_.Server().Url("extras.txt") + R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%extras.txt</OLDLOCATION><NEWLOCATION>%approot%/extras.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
    </FILE>
  </FILES>
  <SHORTCUTS askuser=")" +
            c.shortcutsAsk +
            R"("><SHORTCUT><TARGETFILE>%approot%/bin/app</TARGETFILE><LINKFILE>%desktopcurrentuser%TestApp.desktop</LINKFILE></SHORTCUT></SHORTCUTS>
  )" +
            std::string(
                c.sections
                    ? R"(<SECTIONS><SECTION name="core" title="Core files" version="2.0" description="The program"/><SECTION name="extras" title="Extras" version="2.0"/></SECTIONS>)"
                    : "") +
            R"(
  <EVENTS>)" +
            c.events + R"(</EVENTS>
</UPDATEINFO>
)";
        return xml;
    }

    // Runs the updater in this process with `args` while `user` drives the
    // wizard from a second thread; returns the exit code.
    int Run(const Content& content, const std::function<void(User&)>& user,
            const std::string& mode = "full") {
        // The description must be on the server before the updater starts. A test that wants the
        // fetch to fail calls RunServed directly and so serves nothing.
        run_.ServeDescription(Description(content));
        return RunServed(user, mode);
    }
    int RunServed(const std::function<void(User&)>& user, const std::string& mode = "full") {
        // Set before the helper thread starts and put back after it has been joined, because
        // setenv is not safe while another thread reads the environment. Being declared first, it
        // is also destroyed last, after the log has been read.
        Environment environment(run_);
        // TearDown is not enough for these objects: one test runs the updater four times in a row,
        // and each run must start empty.
        CSettings::Instance().Reset();
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CInstalledSections::Instance().Clear();
        CPathResolver::Instance().Clear();
        User driver;
        // Started before Run(), which keeps this thread busy until the wizard ends. The driver's
        // first waits simply poll until the GUI is there.
        std::thread helper([&] {
            user(driver);
            if (driver.Failed()) {
                driver.Abandon();
            }
        });
        const char* argv[] = {"kivoraupdater", "-mode", mode.c_str()};
        // Runs on the calling thread, the main one, where Qt wants its GUI. The application object
        // is already destroyed when join() is reached, so the driver has to cope with a GUI that
        // is gone.
        const int code = CUpdaterApp(3, argv).Run();
        helper.join();
        log_ = run_.Log();
        return code;
    }

    // The variables and folder of a run, set for this process and put back.
    class Environment {
      public:
        // Home, temporary and registry folders all point into the run, so the updater writes its
        // shortcut and settings there and not into the account of whoever runs the tests.
        explicit Environment(const UpdateRun& run) : folder_(fs::current_path()) {
            Set("TMPDIR", run.TempFolder());
            Set("HOME", run.HomeFolder());
            Set("XDG_CONFIG_HOME", run.HomeFolder() + ".config");
            Set("XDG_DATA_HOME", run.HomeFolder() + ".local/share");
            Set("XDG_STATE_HOME", run.HomeFolder() + ".local/state");
            Set("XDG_RUNTIME_DIR", run.TempFolder());
            Set("KIVORA_REGISTRY_DIR", run.RegistryFolder());
            Set("XDG_SESSION_ID", "test");
            fs::current_path(run.UpdaterFolder());
        }
        ~Environment() {
            fs::current_path(folder_);
            for (const auto& [name, value] : saved_) {
                // An empty optional means the variable did not exist before. It is removed then,
                // since an empty value is not the same as none.
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
            }
        }

      private:
        void Set(const std::string& name, const std::string& value) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before setenv, which may invalidate the pointer from getenv.
            // Each name may be set once per object: a second Set would save the run's own value as
            // the one to restore.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            setenv(name.c_str(), value.c_str(), 1);
        }
        fs::path folder_;
        std::map<std::string, std::optional<std::string>> saved_;
    };

    // Folder and name are joined without a separator, so this relies on the folder ending in a
    // slash, as the other paths built from `run_` do.
    std::string App(const std::string& name) const { return run_.AppFolder() + name; }
    bool HasShortcut() const { return fs::exists(run_.HomeFolder() + "Desktop/TestApp.desktop"); }
    bool Logged(const std::string& text) const { return log_.find(text) != std::string::npos; }

    UpdateRun run_;
    std::string log_;
};

// Through every page of the description with the choices a user makes there.
struct Choices {
    // The order of these fields matters, because the test table fills them by position: {false,
    // true, false} means refuseFirst.
    bool uncheckExtras = false;
    bool refuseFirst = false;
    bool untickShortcuts = false;
};

// `page` and `agreement` must match the Content of the run, or the walk waits for a page that
// never comes. Page ids stay fixed when pages are left out: without both the walk goes 0, 1, 5, 6,
// 7, 8.
void WalkToFinish(User& user, const Choices& choices, bool page, bool agreement) {
    if (user.AtPage(0, "next")) {
        EXPECT_TRUE(OnGui(WatermarkFillsItsColumn));
    }
    user.Next(0);
    user.Next(1);
    if (page) {
        // Waits for the loaded text, not just for page 2, so the test proves the page was really
        // shown before Next leaves it.
        user.Until(
            [] {
                CWebBrowser* browser = Find<CWebBrowser>("browser");
                return browser && browser->PageState() == CWebBrowser::State::kShown &&
                       browser->toPlainText().contains("What is new");
            },
            "the web page");
        user.Next(2);
    }
    if (agreement) {
        // Waits for the page id alone. AtPage would run out of time here, because Next is not
        // usable until the agreement is accepted.
        user.Until([] { return Wizard() && Wizard()->currentId() == 3; }, "the agreement");
        user.Until([] { return !Usable("next") && Find<QRadioButton>("notAgree")->isChecked(); },
                   "the agreement refused at first, every button disabled");
        // "notAgree" is already chosen when the page opens, so clicking it at once would change
        // nothing. Accepting first makes Next usable, and refusing again must then take it away.
        if (choices.refuseFirst) {
            user.Choose("agree");
            user.AtPage(3, "next");
            user.Choose("notAgree");
            user.Until([] { return !Usable("next"); }, "Next disabled again");
        }
        user.Choose("agree");
        // Return means Next wherever the focus is.
        if (user.AtPage(3, "next")) {
            UiHost::Instance().PostToUiThread(
                [] { QTest::keyClick(Find<QRadioButton>("agree"), Qt::Key_Return); });
        }
    }
    user.AtPage(5, "next");
    if (choices.uncheckExtras) {
        // Waits for the change, unlike a click, so the item is unchecked before Return is sent to
        // the tree below.
        UiHost::Instance().RunOnUiThread([] {
            for (QTreeWidgetItem* item : Find<CTreeUpdater>("tree")->AllItems()) {
                if (item->text(0) == "Extras") {
                    item->setCheckState(0, Qt::Unchecked);  // as the user's toggle
                }
            }
        });
    }
    if (user.AtPage(5, "next")) {
        UiHost::Instance().PostToUiThread([] {
            CTreeUpdater* tree = Find<CTreeUpdater>("tree");
            // The tree gets the focus first, to show that Return means Next even from a widget
            // that handles keys itself.
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Return);
        });
    }
    // Next becoming usable on page 6 is also the sign that the download is done, so this wait
    // covers the transfer.
    user.Next(6);
    user.Next(7);
    if (user.AtPage(8, "finish")) {
        // The page opens with a bold heading, as the welcome page does.
        EXPECT_TRUE(OnGui([] {
            const QLabel* title = Find<QLabel>("title");
            const QLabel* text = Find<QLabel>("explanation");
            return title && title->isVisible() && title->text() == "Update Complete!" &&
                   title->font().bold() && text && text->text().startsWith("TestApp is updated");
        }));
        EXPECT_TRUE(OnGui(WatermarkFillsItsColumn));
        if (choices.untickShortcuts) {
            user.Choose("shortcuts");
            // Seeing the box unticked before Finish is pressed makes a missed click fail here, by
            // name, and not later as an unexpected shortcut.
            user.Until([] { return !Find<QCheckBox>("shortcuts")->isChecked(); }, "unticked");
        }
        user.Press("finish");
    }
}

TEST_F(FullModeUpdateTest, EveryPageInTurnAndTheChoicesMadeThere) {
    struct Case {
        const char* name;
        Choices choices;
        bool extrasInstalled;
        bool shortcut;
    } cases[] = {
        {"normal path", {}, true, true},
        {"agreement refused, then accepted", {false, true, false}, true, true},
        {"one of two sections unchecked", {true, false, false}, false, true},
        {"shortcut check box unticked", {false, false, true}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has replaced these files, so the old contents go back; otherwise a run
        // that installs nothing would still pass.
        run_.AddAppFile("core.txt", kOldCore);
        run_.AddAppFile("extras.txt", kOldExtras);
        // Removing a file that does not exist is no error, so the first round passes here too.
        fs::remove(run_.HomeFolder() + "Desktop/TestApp.desktop");
        // Without this record the sections count as new again, and the tree offers both of them in
        // every case.
        fs::remove(run_.UpdaterFolder() + "sections_TestApp.xml");
        run_.WriteSettings("TestApp", "1.0");
        const int code =
            Run(Content{}, [&](User& user) { WalkToFinish(user, c.choices, true, true); });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(Logged("Update took")) << log_;
        for (const char* task : {"TASK_HTMLMESSAGE", "TASK_LICENSE", "TASK_SELECTUPDATE"}) {
            EXPECT_TRUE(Logged(std::string("starting task: ") + task)) << task;
        }
        EXPECT_EQ(UpdateRun::Read(App("core.txt")), "core 2.0\n") << log_;
        EXPECT_EQ(UpdateRun::Read(App("extras.txt")),
                  c.extrasInstalled ? "extras 2.0\n" : kOldExtras);
        EXPECT_EQ(HasShortcut(), c.shortcut);
    }
}

TEST_F(FullModeUpdateTest, NoNewVersionOffersOnlyFinish) {
    Content content;
    content.version = "1.0";
    // Sections count as new while none is installed, so they would offer an update even though the
    // version is the installed one.
    content.sections = false;
    const int code = Run(content, [](User& user) {
        user.Next(0);
        if (user.AtPage(1, "finish")) {
            user.Until(
                [] {
                    return !Button("next")->isVisible() && !Button("cancel")->isEnabled() &&
                           Find<QLabel>("status")->text() == "There is no new version available...";
                },
                "the no-new-version state");
            user.Press("finish");
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("No new version is found")) << log_;
    EXPECT_TRUE(Logged("Update took"));
}

TEST_F(FullModeUpdateTest, TheDownloadPageTellsSizesSpeedAndTimeLeft) {
    Content content = NoUserPages(true);
    // Long enough for a speed: the server sends 256 KiB a second.
    content.slowCoreName = "huge-core.txt";
    const int code = Run(content, [](User& user) {
        user.Next(0);
        user.Next(1);
        user.Next(5);
        // 1280 KiB and an 11-byte file.
        const QRegularExpression line(
            "^[0-9.]+ (kB|MB) of 1.3 MB \u2014 \\d+ kB/s \u2014 about \\d s left$");
        // The server needs about 5 seconds for this file, so one digit is enough for the time
        // left. The total is 1280 * 1024 + 11 = 1,310,731 bytes, shown as 1.3 MB. The first lines
        // may lack a speed, hence the wait for one that matches as a whole.
        user.Until(
            [&] {
                const QLabel* bytes = Find<QLabel>("bytes");
                return bytes && bytes->isVisible() && line.match(bytes->text()).hasMatch();
            },
            "the byte line with speed and time left");
        if (user.AtPage(6, "next")) {
            EXPECT_TRUE(OnGui([] {
                return Find<QLabel>("bytes")->text().startsWith("1.3 MB of 1.3 MB") &&
                       Find<QProgressBar>("totalBar")->value() == 100;
            }));
        }
        user.Next(6);
        user.Next(7);
        if (user.AtPage(8, "finish")) {
            user.Press("finish");
        }
    });
    EXPECT_EQ(code, 0);
    // The size proves that the slow file was installed whole: 1280 * 1024 = 1,310,720 bytes.
    EXPECT_EQ(UpdateRun::Read(App("core.txt")).size(), 1280u * 1024) << log_;
}

TEST_F(FullModeUpdateTest, ServerStoppingDuringTheDownloadLeavesOnlyTheRollbackPage) {
    Content content = NoUserPages(true);
    const int code = Run(content, [this](User& user) {
        user.Next(0);
        user.Next(1);
        user.Next(5);
        user.Until([] { return Wizard()->currentId() == 6; }, "the download page");
        // Whichever file the stop hits first (the server lets a running
        // answer end), and whether the stop comes before the sizes are known
        // or during a transfer: the address is one of this server's.
        const std::string address = run_.Server().Url("");
        // Called on the driver thread while the GUI thread goes on with the download, which the
        // slow file keeps running for about two seconds.
        run_.Server().Stop();
        // "More" names the address (and, when the transfer had begun, what
        // went wrong in it: the download's own tests check the reasons).
        user.Until(
            [&] {
                // The More text can be read while it is still folded away, so the dialog need not
                // be unfolded. Null checks cover the time before the dialog appears.
                auto* dialog = qobject_cast<CErrorDlg*>(QApplication::activeModalWidget());
                auto* more = dialog ? dialog->findChild<QTextEdit*>("moreText") : nullptr;
                return more && more->toPlainText().startsWith(
                                   QString::fromStdString("Address: " + address));
            },
            "the error's address");
        user.Answer<CErrorDlg>("ok");
        if (user.AtPage(9, "finish")) {
            // Page 9 is the only page left in the wizard, so there is no way back to the download.
            EXPECT_TRUE(OnGui([] { return Wizard()->pageIds() == QList<int>{9}; }));
            // The outcome in words, with the error's cause.
            const QString said = OnGuiText([] { return Find<QLabel>("explanation")->text(); });
            EXPECT_TRUE(said.startsWith("TestApp was not updated. Version 1.0 is kept"))
                << said.toStdString();
            EXPECT_TRUE(said.contains(QRegularExpression("\n\nCause: .+\\.$")))
                << said.toStdString();
            user.Press("finish");
        }
    });
    // An update that failed and was rolled back still ends with exit code 0 once the user has
    // pressed Finish.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("TASK_ROLLBACK")) << log_;
    EXPECT_EQ(UpdateRun::Read(App("core.txt")), kOldCore);
}

TEST_F(FullModeUpdateTest, ForcedUpdateCannotBeCancelledOrClosedUntilFinish) {
    Content content = NoUserPages(false);
    content.forced = true;
    const int code = Run(content, [](User& user) {
        user.Next(0);
        if (user.AtPage(1, "next")) {
            EXPECT_FALSE(OnGui([] { return Button("cancel")->isEnabled(); }));
            // Run and waited for, not posted, so that both attempts to close are over when the
            // next check looks at the window.
            UiHost::Instance().RunOnUiThread([] {
                Wizard()->close();
                QTest::keyClick(Wizard(), Qt::Key_Escape);
            });
            EXPECT_TRUE(OnGui([] { return Wizard() && !QApplication::activeModalWidget(); }))
                << "closing is ignored and asks nothing";
        }
        user.Next(1);
        user.Next(5);
        user.Next(6);
        user.Next(7);
        if (user.AtPage(8, "finish")) {
            // With Finish shown, closing the window ends the update.
            UiHost::Instance().PostToUiThread([] { Wizard()->close(); });
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(UpdateRun::Read(App("core.txt")), "core 2.0\n") << log_;
}

TEST_F(FullModeUpdateTest, CancelDuringTheDownloadAsksFirst) {
    // The slow download gives the driver time to press Cancel while the transfer is still running.
    Content content = NoUserPages(true);
    const int code = Run(content, [](User& user) {
        user.Next(0);
        user.Next(1);
        user.Next(5);
        user.Until([] { return Wizard()->currentId() == 6; }, "the download page");
        user.Press("cancel");
        user.Answer<CConfirmationDlg>("no");
        // Even if the download ends while the question is open, page 6 stays until Next is
        // pressed, so this check does not depend on timing.
        EXPECT_TRUE(OnGui([] { return Wizard() && Wizard()->currentId() == 6; }));
        user.Press("cancel");
        user.Answer<CConfirmationDlg>("yes");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("cancel update process")) << log_;
    // Installing never began, which is why both files must still hold their old contents.
    EXPECT_FALSE(Logged("starting task: TASK_INSTALL"));
    EXPECT_EQ(UpdateRun::Read(App("core.txt")), kOldCore);
    EXPECT_EQ(UpdateRun::Read(App("extras.txt")), kOldExtras);
}

TEST_F(FullModeUpdateTest, ServerErrorShowsTheDialogAndEndsWithoutRollback) {
    const int code = RunServed([](User& user) {
        user.Next(0);
        // The updater looks for the description after page 0, so the error comes up there, before
        // any file has been touched. That is why no rollback may appear in the log.
        user.Answer<CErrorDlg>("ok");
        // The window stays and says why nothing was updated.
        if (user.AtPage(1, "finish")) {
            EXPECT_TRUE(OnGui([] {
                return !Button("cancel")->isEnabled() &&
                       Find<QLabel>("status")->text().startsWith(
                           "TestApp was not updated: the update server could not be reached.");
            }));
            user.Press("finish");
        }
    });  // nothing served: the description cannot be fetched
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Logged("ERROR: server")) << log_;
    EXPECT_FALSE(Logged("TASK_ROLLBACK"));
}

TEST_F(FullModeUpdateTest, SwitchToFullDuringAHiddenUpdateShowsTheDownloadWithProgress) {
    Content content = NoUserPages(true);
    // The event switches the mode just before the download, so pages 0, 1 and 5 are never shown
    // and the script starts at page 6.
    content.events =
        "<BEFOREDOWNLOAD><ACTION type=\"setmode\"><MODE>full</MODE></ACTION></BEFOREDOWNLOAD>";
    const int code = Run(
        content,
        [](User& user) {
            // While the update is hidden there is no visible wizard, so Find returns null and the
            // wait goes on. A value above 0 shows that the new window took up the progress of the
            // running download.
            user.Until(
                [] {
                    auto* bar = Find<QProgressBar>("totalBar");
                    return Wizard() && Wizard()->currentId() == 6 && bar && bar->value() > 0;
                },
                "the download page with progress");
            user.Next(6);
            user.Next(7);
            if (user.AtPage(8, "finish")) {
                user.Press("finish");
            }
        },
        "hidden");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(UpdateRun::Read(App("core.txt")).size(), 512u * 1024) << log_;
}

// Runs only as the child of the Wayland test below, inside its compositor:
// the whole update in the windows of Qt's Wayland platform.
TEST_F(FullModeUpdateTest, UpdateInsideTheWaylandTest) {
    if (!std::getenv("KIVORA_WAYLAND_CHILD")) {
        GTEST_SKIP() << "runs inside WaylandSessionTest only";
    }
    const int code = Run(NoUserPages(false), [](User& user) {
        // The platform name can be asked for once the application exists, and a visible wizard
        // proves that it does.
        user.Until([] { return Wizard() != nullptr; }, "the wizard");
        EXPECT_TRUE(OnGui([] { return QGuiApplication::platformName() == "wayland"; }))
            << "platform "
            << OnGuiText([] { return QGuiApplication::platformName(); }).toStdString();
        WalkToFinish(user, {}, false, false);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(UpdateRun::Read(App("core.txt")), "core 2.0\n") << log_;
}

// With WAYLAND_DISPLAY and no DISPLAY the windows open through Qt's Wayland
// platform (a headless weston here) instead of ending for want of a display.
TEST(WaylandSessionTest, TheWizardOpensAndAnUpdateRunsToTheEnd) {
    WestonDisplay weston;
    // A machine without weston skips the test, so its absence is not reported as a fault of the
    // updater.
    if (!weston.Start()) {
        GTEST_SKIP() << "weston missing or not starting";
    }
    ChildOptions options;
    // The fixture in the child replaces XDG_RUNTIME_DIR with its own folder. The display is
    // therefore given as a socket path, since an absolute one is used without looking in that
    // folder.
    options.environment = {{"KIVORA_WAYLAND_CHILD", "1"},
                           {"WAYLAND_DISPLAY", weston.SocketPath()},
                           {"XDG_RUNTIME_DIR", weston.RuntimeFolder()},
                           {"DISPLAY", ""},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                           {"LSAN_OPTIONS", "suppressions=" KIVORA_SOURCE_DIR "/tests/lsan.supp"}};
    options.deadline = std::chrono::minutes(3);
    // Qt picks its platform once, when the application object is made, so Wayland needs a process
    // of its own. The child is this same test program, limited to one test by the filter.
    const ChildResult child =
        RunChild({fs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=FullModeUpdateTest.UpdateInsideTheWaylandTest"},
                 options);
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    // Exit code 0 is not enough, because a skipped test gives it as well. The output must name one
    // passed test and no skipped one.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    EXPECT_EQ(child.out.find("SKIPPED"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace kivora::test
