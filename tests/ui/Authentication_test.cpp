// The proxy's login prompt asked by the real transfer: a download through a
// loopback proxy that answers 407, run on a thread of its own as the
// download task runs it, while the test's GUI thread serves the dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <atomic>
#include <thread>

#include "core/DialogService.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "platform/ProtectedData.h"
#include "platform/UserInfo.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/transfer/TransferTestKit.h"
#include "tests/ui/DialogWatcher.h"
#include "transfer/HttpFileObject.h"
#include "ui/AuthenticationDlg.h"
#include "ui/QtDialogService.h"

namespace kivora::test {
namespace {

// Fixture whose tests differ in how the dialog is answered. The proxy and web server come from the
// base class; the updater folder is a temporary one, so what a test saves can be read back from
// settingsFile.
class AuthenticationTest : public ProxiedTransferTest {
  protected:
    // The updater folder is pointed at the temporary directory before any transfer runs: the save
    // tests expect the credentials in exactly this file, next to the RUNMODE line written here.
    void SetUp() override {
        EnsureGui();
        ProxiedTransferTest::SetUp();
        CSettings::Instance().SetRunMode("full");
        ApplySettings();
        CPathResolver::Instance().SetUpdaterFolder(updater.str());
        settingsFile = updater.Write("KivoraUpdate.ini", "[UPDATER]\r\nRUNMODE=full\r\n").string();
        DialogService::InstallWindowed(std::make_shared<QtDialogService>());
        web->AddFile("package.bin", bytes);
        UiHost::Instance().BeginRun();
    }
    // The hidden-run test changes the window mode, which is process-wide. Resetting it here also
    // covers a test that ended early.
    void TearDown() override {
        CRunInfo::Instance().SetWindowMode("");
        ProxiedTransferTest::TearDown();
    }

    // Downloads the package on another thread while this (GUI) thread
    // serves the dialogs; `answer` acts on each dialog shown.
    Outcome DownloadServing(const std::function<void(QDialog&)>& answer) {
        // No action at the show event itself: `answer` clicks buttons, so it runs later, from
        // inside the dialog's own event loop, where a click can end the dialog.
        DialogWatcher watcher(nullptr, answer);
        QEventLoop loop;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a deadline, should all else fail
        Outcome outcome;
        std::atomic<bool> done{false};
        std::thread task([&] {
            outcome = Fetch(http(), web->Url("package.bin"), (local / "package.bin").string());
            done = true;
            // Queued, because the loop belongs to the GUI thread and must be quit there. The call
            // waits as an event, so a transfer that ends between the check of `done` and exec()
            // still ends the loop.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        if (!done) {
            loop.exec();
        }
        // `outcome` is a plain variable written by the other thread, so it may be read only after
        // the join. The join also keeps `loop` alive until the task has posted its quit.
        task.join();
        shown = watcher.Shown();
        return outcome;
    }

    // Fills the fields by object name and clicks OK as a user would. `save` is captured by value,
    // since the returned function outlives this call.
    static std::function<void(QDialog&)> Login(bool save) {
        return [save](QDialog& d) {
            d.findChild<QLineEdit*>("userName")->setText(LoopbackProxy::kUser);
            d.findChild<QLineEdit*>("password")->setText(LoopbackProxy::kPassword);
            d.findChild<QCheckBox*>("save")->setChecked(save);
            QTest::mouseClick(d.findChild<QPushButton*>("ok"), Qt::LeftButton);
        };
    }

    CHttpFileObject& http() { return internet().Http(); }

    const std::string bytes = PatternBytes(100000, 7);
    TempDir updater;
    std::string settingsFile;
    int shown = 0;
};

TEST_F(AuthenticationTest, TypedCredentialsServeTheRunAndStayOutOfTheFileUnlessSaved) {
    const std::string before = TempDir::Read(settingsFile);
    const Outcome outcome = DownloadServing(Login(false));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_EQ(outcome.errors, 0u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100,000 bytes.
    EXPECT_TRUE(TempDir::Read(local / "package.bin") == bytes);
    EXPECT_EQ(TempDir::Read(settingsFile), before);
    // The login is held in memory for the run, although the file compared above is unchanged.
    EXPECT_EQ(CInternet::Instance().ProxyCredentials().userName, LoopbackProxy::kUser);
}

TEST_F(AuthenticationTest, SavedCredentialsGoToTheUpdatersSettingsFileProtected) {
    const Outcome outcome = DownloadServing(Login(true));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(outcome.steps, 1u);
    const std::string stored = TempDir::Read(settingsFile);
    // Saving adds to the file and leaves the lines that were already there intact.
    EXPECT_NE(stored.find("[UPDATER]\r\nRUNMODE=full\r\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find(std::string("username=") + LoopbackProxy::kUser), std::string::npos);
    EXPECT_NE(stored.find(std::string("password=") + ProtectedData::kMarker), std::string::npos);
    EXPECT_EQ(stored.find(LoopbackProxy::kPassword), std::string::npos) << "stored in clear";
    // Loading the file again must turn the marked, protected value back into the typed password.
    CSettings::Instance().Load(settingsFile);
    EXPECT_EQ(CSettings::Instance().ProxyPassword(), LoopbackProxy::kPassword);
}

TEST_F(AuthenticationTest, ASaveThatFailsIsLoggedWithoutThePasswordAndTheRunGoesOn) {
    // The fixture never creates this subfolder, so writing the settings file there fails.
    CPathResolver::Instance().SetUpdaterFolder(updater.str() + "missing/");
    LogCapture log;
    const Outcome outcome = DownloadServing(Login(true));
    EXPECT_EQ(outcome.steps, 1u) << "the typed login still serves the run";
    EXPECT_TRUE(log.Contains(std::string("PROXY_INFO: the proxy credentials of user ") +
                             LoopbackProxy::kUser + " could not be saved"));
    // Each captured line is searched, not just the failure message, as the password could appear
    // in another one.
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find(LoopbackProxy::kPassword), std::string::npos) << line;
    }
}

TEST_F(AuthenticationTest, CancelFailsTheDownload) {
    const Outcome outcome = DownloadServing(
        [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("cancel"), Qt::LeftButton); });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(outcome.steps, 0u);
    // The proxy's refusal stays as the final status, so the caller can tell why no step succeeded.
    EXPECT_EQ(http().Status(), 407);
}

TEST_F(AuthenticationTest, AHiddenRunAsksNobodyAndFailsAsBefore) {
    CRunInfo::Instance().SetWindowMode("hidden");
    const std::string before = TempDir::Read(settingsFile);
    // Login(true) would answer and save if a dialog appeared; the count of 0 and the unchanged
    // file show that it was never called.
    const Outcome outcome = DownloadServing(Login(true));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(outcome.steps, 0u);
    EXPECT_EQ(http().Status(), 407);
    EXPECT_EQ(TempDir::Read(settingsFile), before);
}

// A suggestion of "corp\alice" is kept as it is and focus goes to the password. An empty one gives
// way to the login name, and only if that is empty too does focus start in the user name.
TEST_F(AuthenticationTest, TheUserNameStartsAsSuggestedElseAsTheLoginNameAndFocusFollows) {
    const struct {
        const char* suggested;
        std::string expected;
        const char* focus;
    } cases[] = {
        {"corp\\alice", "corp\\alice", "password"},
        {"", UserInfo::LoginName(), UserInfo::LoginName().empty() ? "userName" : "password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        CAuthenticationDlg dialog("Authentication needed", Credentials{c.suggested, "", false});
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.findChild<QLineEdit*>("userName")->text().toStdString(), c.expected);
        EXPECT_EQ(dialog.findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("save")->isChecked());
        // An assertion that stops the test, because the next line dereferences the widget.
        ASSERT_NE(dialog.focusWidget(), nullptr);
        EXPECT_EQ(dialog.focusWidget()->objectName().toStdString(), c.focus);
    }
}

}  // namespace
}  // namespace kivora::test
