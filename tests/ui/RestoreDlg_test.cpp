// The restore dialog over restore information left by a real hidden update
// of the updater program: this process then takes that run's folders and
// settings and restores from the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/UpdateRun.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/RestoreDlg.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Sets environment variables until destroyed.
class ScopedEnvironment {
  public:
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. Because emplace keeps an existing entry, setting the same name twice still saves
    // the value from before the first call.
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist is saved as nullopt and is unset here; setting it to an empty
    // string would leave it present, which getenv can tell apart.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Each test starts from an installed version 1.0 in the folders of run_. A test then either runs
// the real updater or writes restore information by hand, calls TakeTheRun, and drives the dialog
// through a DialogWatcher handler while CRestoreDlg::RunMode is running.
class RestoreDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureGui();
        ASSERT_TRUE(run_.StartServer());
        run_.AddAppFile("bin/app", "app 1.0\n", 0755);
        run_.AddAppFile("notes.txt", "notes 1.0\n");
        run_.AddAppFile("obsolete.txt", "old data\n");
        run_.Server().AddFile("notes.txt", "notes 2.0\n");
        run_.WriteSettings("TestApp", "1.0");
        // The update replaces notes.txt and deletes obsolete.txt, so a restore has to undo both
        // kinds of change: put old content back and bring a removed file back. ENABLEROLLBACK is
        // on, and the first test checks that the update leaves restoreinfo.xml behind.
        run_.ServeDescription(R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="notes">
      <ACTION type="download"><LOCATION>)" +
                              run_.Server().Url("notes.txt") +
                              R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION><NEWLOCATION>%approot%/notes.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
      <ACTION type="delete"><LOCATION>%approot%/obsolete.txt</LOCATION></ACTION>
    </FILE>
  </FILES>
  <SECTIONS><SECTION name="Core" title="Core files" version="2.0"/></SECTIONS>
</UPDATEINFO>
)");
    }
    // The singletons outlive a test, so they must not keep pointing at this run's folders. The
    // test's local ScopedEnvironment has already been destroyed at this point, so the reset
    // happens with the original variables back in place.
    void TearDown() override {
        CRunInfo::Instance().SetSettingsFile({});
        CoreResetInstances();
    }

    // This process takes the run's environment, folders and settings, as
    // the updater started with -restore would.
    void TakeTheRun(ScopedEnvironment& environment) {
        // The variables come first, so that whatever the fresh instances and SetUpRun read from
        // the environment is the run's. The settings file is named and loaded before SetUpRun for
        // the same reason.
        environment.Set("TMPDIR", run_.TempFolder());
        environment.Set("HOME", run_.HomeFolder());
        environment.Set("KIVORA_REGISTRY_DIR", run_.RegistryFolder());
        CoreCurrentDir here(run_.UpdaterFolder());
        CoreResetInstances();
        const std::string settings = run_.UpdaterFolder() + "KivoraUpdate.ini";
        CRunInfo::Instance().SetSettingsFile(settings);
        CSettings::Instance().Load(settings);
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
    }

    std::string App(const std::string& name) const {
        return UpdateRun::Read(run_.AppFolder() + name);
    }

    UpdateRun run_;
};

TEST_F(RestoreDlgTest, RestoreBringsBackTheEarlierVersionAndItsRecords) {
    const std::string sections = run_.UpdaterFolder() + "sections_TestApp.xml";
    const std::string sections10 =
        "<?xml version=\"1.0\" ?><SECTIONS>\r\n<SECTION name=\"core\" version=\"1.0\"/>\r\n"
        "</SECTIONS>\r\n";
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the updater starts.
    std::ofstream(sections, std::ios::binary) << sections10;
    ASSERT_EQ(run_.Run({"-appname", "TestApp", "-mode", "hidden"}).exitCode, 0);
    // These checks establish that the update really took place; without them a restore that did
    // nothing could pass the comparisons at the end.
    ASSERT_EQ(App("notes.txt"), "notes 2.0\n") << run_.Log();
    ASSERT_TRUE(fs::exists(run_.UpdaterTemp("1.0") + "restoreinfo.xml"));
    ASSERT_NE(UpdateRun::Read(sections), sections10) << "the update records its section";

    ScopedEnvironment environment;
    TakeTheRun(environment);
    std::vector<CRestoreDlg::State> seen;
    std::vector<bool> closeEnabled;
    int barAtEnd = -1;
    QString outcome;
    bool closeIgnored = false;
    DialogWatcher watcher(nullptr, [&](QDialog& d) {
        auto& dialog = static_cast<CRestoreDlg&>(d);
        seen.push_back(dialog.CurrentState());
        // Connected before the click on restore, so the signal cannot be missed. Its click on
        // close is what lets RunMode return.
        QObject::connect(&dialog, &CRestoreDlg::ended, &dialog, [&] {
            seen.push_back(dialog.CurrentState());
            closeEnabled.push_back(d.findChild<QPushButton*>("close")->isEnabled());
            barAtEnd = d.findChild<QProgressBar*>("progress")->value();
            outcome = d.findChild<QLabel*>("explanation")->text();
            QTest::mouseClick(d.findChild<QPushButton*>("close"), Qt::LeftButton);
        });
        QTest::mouseClick(d.findChild<QPushButton*>("restore"), Qt::LeftButton);
        // The click only starts the restore, and the end is reported later. That gives kReady
        // before the click, kRestoring here and kDone in the slot; had the restore finished within
        // the click, kDone would be recorded twice and kRestoring not at all.
        seen.push_back(dialog.CurrentState());
        closeEnabled.push_back(d.findChild<QPushButton*>("close")->isEnabled());
        EXPECT_FALSE(d.findChild<QPushButton*>("restore")->isEnabled());
        // While restoring, Esc and the close button do nothing.
        QTest::keyClick(&d, Qt::Key_Escape);
        d.close();
        closeIgnored = d.isVisible();
    });
    EXPECT_EQ(CRestoreDlg::RunMode(), 0);
    EXPECT_EQ(watcher.Shown(), 1);
    EXPECT_TRUE(closeIgnored);
    using State = CRestoreDlg::State;
    EXPECT_EQ(seen, (std::vector<State>{State::kReady, State::kRestoring, State::kDone}));
    // The first value was taken while restoring, the second when the restore had ended.
    EXPECT_EQ(closeEnabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(barAtEnd, 100);
    EXPECT_EQ(outcome, "TestApp was restored to version 1.0.");

    EXPECT_EQ(App("notes.txt"), "notes 1.0\n");
    EXPECT_EQ(App("obsolete.txt"), "old data\n");
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0"), std::string::npos) << run_.SettingsText();
    // Compared byte for byte, line endings and the lower-case section name included, so the saved
    // file itself must come back, not a rewritten equivalent.
    EXPECT_EQ(UpdateRun::Read(sections), sections10);
}

TEST_F(RestoreDlgTest, UnreadableInformationEndsWithOneAndChangesNothing) {
    // No update runs here: settings at 2.0 beside a folder for 1.0 are enough for the dialog to
    // offer a restore. The XML breaks off inside its first tag, so it fails only when the restore
    // reads it.
    run_.WriteSettings("TestApp", "2.0");
    fs::create_directories(run_.UpdaterTemp("1.0"));
    std::ofstream(run_.UpdaterTemp("1.0") + "restoreinfo.xml") << "<RESTOREINFO version=";
    ScopedEnvironment environment;
    TakeTheRun(environment);
    const std::string before = run_.SettingsText();
    QString outcome;
    DialogWatcher watcher(nullptr, [&outcome](QDialog& d) {
        QObject::connect(static_cast<CRestoreDlg*>(&d), &CRestoreDlg::ended, &d, [&d, &outcome] {
            outcome = d.findChild<QLabel*>("explanation")->text();
            QTest::mouseClick(d.findChild<QPushButton*>("close"), Qt::LeftButton);
        });
        QTest::mouseClick(d.findChild<QPushButton*>("restore"), Qt::LeftButton);
    });
    // A failed restore is told apart by its result: 1 here, against 0 after a successful one or a
    // dialog closed unused.
    EXPECT_EQ(CRestoreDlg::RunMode(), 1);
    EXPECT_EQ(watcher.Shown(), 1);
    EXPECT_EQ(outcome,
              "The restore failed: the saved information of version 1.0 cannot be read. "
              "Nothing was changed.");
    EXPECT_EQ(run_.SettingsText(), before);
    // The file still holds the 1.0 text because no update ran, so this shows that it was left
    // alone, not that it was restored.
    EXPECT_EQ(App("notes.txt"), "notes 1.0\n");
}

// Return and Enter close the dialog: the restore cannot be undone and
// starts only from its own button. (Started, the unreadable information
// would end the run with 1.)
TEST_F(RestoreDlgTest, ReturnClosesTheDialogWithoutRestoring) {
    run_.WriteSettings("TestApp", "2.0");
    fs::create_directories(run_.UpdaterTemp("1.0"));
    std::ofstream(run_.UpdaterTemp("1.0") + "restoreinfo.xml") << "<RESTOREINFO version=";
    ScopedEnvironment environment;
    TakeTheRun(environment);
    // Qt reports the main key and the keypad key as different codes, so both are tried. Each pass
    // opens a new dialog over the same information, which the pass before must have left unused.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        QString focused;
        std::vector<CRestoreDlg::State> states;
        DialogWatcher watcher(nullptr, [&](QDialog& d) {
            // The key goes to the widget that has the focus, as typing would. If nothing has it,
            // the dialog itself receives the key and the check for "close" below fails.
            QWidget* focus = d.focusWidget() ? d.focusWidget() : &d;
            focused = focus->objectName();
            QTest::keyClick(focus, key);
            states.push_back(static_cast<CRestoreDlg&>(d).CurrentState());
        });
        EXPECT_EQ(CRestoreDlg::RunMode(), 0);
        EXPECT_EQ(watcher.Shown(), 1);
        EXPECT_EQ(focused, "close");
        EXPECT_EQ(states, std::vector<CRestoreDlg::State>{CRestoreDlg::State::kReady});
    }
    EXPECT_EQ(App("notes.txt"), "notes 1.0\n");
}

// Neither an update nor a hand-written folder precedes this, so RunMode has no earlier version to
// offer. It shows a message in a text field instead, which is why the handler does not cast to
// CRestoreDlg, and still returns 0.
TEST_F(RestoreDlgTest, WithoutRestoreInformationADialogSaysSo) {
    ScopedEnvironment environment;
    TakeTheRun(environment);
    const std::string before = run_.SettingsText();
    QStringList texts;
    DialogWatcher watcher(nullptr, [&texts](QDialog& d) {
        for (const QTextEdit* text : d.findChildren<QTextEdit*>()) {
            texts << text->toPlainText();
        }
        // Dismisses the message so that RunMode can return.
        QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
    });
    EXPECT_EQ(CRestoreDlg::RunMode(), 0);
    EXPECT_EQ(watcher.Shown(), 1);
    EXPECT_TRUE(
        texts.contains("There is nothing to restore: no earlier version of TestApp has been kept."))
        << texts.join(" | ").toStdString();
    EXPECT_EQ(run_.SettingsText(), before);
}

TEST_F(RestoreDlgTest, ALongExplanationIsShownWhole) {
    // Forty wide letters and the suffix make a name of 61 characters, enough to force the
    // explanation onto more lines. The restore is never started, so the path need not exist.
    CSettings::Instance().SetAppName(std::string(40, 'W') + " Professional Edition");
    CRestoreDlg dialog("1.4.2", "/nonexistent/restoreinfo.xml");
    // Showing the dialog and handling its pending events lets the layout settle; before that the
    // label's size means nothing.
    dialog.show();
    QApplication::processEvents();
    const auto* explanation = dialog.findChild<QLabel*>("explanation");
    ASSERT_NE(explanation, nullptr);
    // heightForWidth gives the height the wrapped text needs at the label's actual width; a lower
    // label would cut off its last lines.
    EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width()));
}

}  // namespace
}  // namespace kivora::test
