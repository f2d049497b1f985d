// The close-application dialog against real processes started by the test:
// the count-down it shows, how it ends, and its layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/DialogService.h"
#include "core/RunInfo.h"
#include "install/CloseApplicationCountdown.h"
#include "install/ProcessControl.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/Artwork.h"
#include "ui/CloseApplicationDlg.h"
#include "ui/MessageText.h"
#include "ui/QtDialogService.h"
#include "ui/TransparentIcon.h"
#include "ui/TransparentStatic.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

// First row below the widget: y 60 and height 20 give 80, where QRect::bottom() would give 79. The
// layout checks can therefore add the plain gap of 13.
int Bottom(const QWidget* widget) {
    return widget->y() + widget->height();
}

// What the dialog showed at opening and after each tick.
struct Step {
    int seconds;
    int bar;
};

// Reads the number out of the sentence shown: "in 60 seconds" gives 60. Text without such a phrase
// gives -1, which matches no expected count.
int SecondsIn(const QString& text) {
    std::smatch match;
    const std::string s = text.toStdString();
    return std::regex_search(s, match, std::regex("in (\\d+) seconds")) ? std::stoi(match[1]) : -1;
}

Step Showing(QDialog& dialog) {
    return {SecondsIn(dialog.findChild<CMessageText*>("text")->toPlainText()),
            dialog.findChild<QProgressBar*>("progress")->value()};
}

// Each test has its own target program, a copy of sleep in a temporary folder, and drives the real
// close-application step against it.
class CloseApplicationDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureGui();
        // The target is found and ended by its path, so the name must belong to this test alone.
        // Process id 4242 gives kivora-ui-target-4242-0 for the first test and -1 for the next,
        // which keeps parallel runs apart as well.
        name_ = "kivora-ui-target-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                std::to_string(counter_++);
        path_ = (dir_ / name_).string();
        std::filesystem::copy_file("/bin/sleep", path_);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        DialogService::InstallWindowed(std::make_shared<QtDialogService>());
    }
    void TearDown() override {
        // Whatever the test left running goes, ignoring SIGTERM or not.
        CProcessControl::CloseProcesses(path_, true);
        // The timing is static and outlives the fixture, so the 60 steps of one second are put
        // back for whatever runs next.
        CProcessControl::SetCountdownTiming(60, 1000ms);
        DialogService::Install(nullptr);
    }

    // Starts the target; `ignoreTerm`: it will not close when asked.
    void Launch(bool ignoreTerm) {
        // exec replaces the shell with the target, so the process that app_ started is the target
        // itself and app_.IsAlive() speaks for it. Its 600 seconds are far longer than a test
        // needs, so it does not end by itself.
        const std::string run = "exec '" + path_ + "' 600";
        // An ignored signal stays ignored across exec, so the trap set in the shell makes sleep
        // ignore SIGTERM too. Without the trap sleep ends on SIGTERM in the default way.
        ASSERT_TRUE(app_.Start({"/bin/sh", "-c", ignoreTerm ? "trap '' TERM; " + run : run},
                               (dir_ / "app.log").string()));
        // Running under its own name only after the exec, the trap then set.
        ASSERT_TRUE(WaitUntil([&] { return CProcessControl::IsApplicationRunning(path_); }));
    }
    // Polls every 5 ms for up to 10 seconds and returns false at the deadline, so that a condition
    // that never comes true fails the test instead of hanging it.
    bool WaitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // qWait serves Qt's events while it waits, which a plain sleep would not.
            QTest::qWait(5);
        }
        return true;
    }
    bool Ended() {
        return WaitUntil([&] { return !app_.IsAlive(); });
    }
    // Runs the install's close-application step; `act` runs in the dialog's loop.
    bool CloseApplication(const std::function<void(QDialog&)>& act = {}) {
        // The first function runs during the show event, so the opening state is recorded before
        // any tick; from then on each `ticked` signal adds one entry. Passing `view` as the
        // context ends the connection with the dialog.
        DialogWatcher watcher(
            [&](QDialog& dialog) {
                steps_.push_back(Showing(dialog));
                auto* view = qobject_cast<CCloseApplicationDlg*>(&dialog);
                QObject::connect(view, &CCloseApplicationDlg::ticked, view,
                                 [this, view] { steps_.push_back(Showing(*view)); });
            },
            act);
        // Blocks until the count-down is over; `act` runs meanwhile from the dialog's event loop.
        const bool closed = CProcessControl::CloseApplication("Target", path_);
        shown_ = watcher.Shown();
        return closed;
    }

    TempDir dir_;
    std::string name_;
    std::string path_;
    LoopbackProcess app_;
    // Not cleared between calls of CloseApplication(), so several calls in one test add up.
    std::vector<Step> steps_;
    int shown_ = 0;
    static inline int counter_ = 0;
};

TEST_F(CloseApplicationDlgTest, CountsDownOneStepPerTickAndEndsTheApplicationAtZero) {
    Launch(/*ignoreTerm=*/true);
    CProcessControl::SetCountdownTiming(60, 5ms);
    EXPECT_TRUE(CloseApplication());
    EXPECT_EQ(shown_, 1);
    ASSERT_EQ(steps_.size(), 60u) << "60 at opening, then 59 down to 1";
    // Seconds and bar always add up to 60: entry 0 holds 60 and 0, entry 59 holds 1 and 59. Zero
    // is not recorded, because reaching it ends the dialog.
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(steps_[i].seconds, 60 - i) << i;
        EXPECT_EQ(steps_[i].bar, i) << i;
    }
    EXPECT_TRUE(Ended()) << "ended by force at 0";
}

TEST_F(CloseApplicationDlgTest, EndNowEndsTheApplicationAtOnce) {
    Launch(/*ignoreTerm=*/true);
    // With an hour between ticks the count-down cannot end the dialog, so only the click can.
    CProcessControl::SetCountdownTiming(60, 1h);
    EXPECT_TRUE(CloseApplication([](QDialog& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("endNow"), Qt::LeftButton);
    }));
    EXPECT_EQ(steps_.size(), 1u) << "no tick came";
    EXPECT_TRUE(Ended());
}

TEST_F(CloseApplicationDlgTest, CancelEscAndCloseLeaveTheApplicationRunning) {
    Launch(/*ignoreTerm=*/true);
    CProcessControl::SetCountdownTiming(60, 1h);
    // The button, the Esc key and closing the window must all count as a refusal. One target
    // serves all three rounds, so each round also shows that the one before left it running.
    const std::function<void(QDialog&)> cancels[] = {
        [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("cancel"), Qt::LeftButton); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](QDialog& d) { d.close(); },
    };
    for (const auto& cancel : cancels) {
        EXPECT_FALSE(CloseApplication(cancel));
        EXPECT_TRUE(app_.IsAlive());
        EXPECT_TRUE(CProcessControl::IsApplicationRunning(path_));
    }
    EXPECT_EQ(steps_.size(), 3u) << "only the openings";
}

TEST_F(CloseApplicationDlgTest, AnApplicationThatClosesWhenAskedEndsTheDialogAtTheNextTick) {
    Launch(/*ignoreTerm=*/false);
    CProcessControl::SetCountdownTiming(60, 5ms);
    EXPECT_TRUE(CloseApplication());
    // The single entry is the opening: the target had already gone by the first tick, so the
    // dialog ended without counting down to 59.
    EXPECT_EQ(steps_.size(), 1u) << "OK at the first tick, still at 60";
    EXPECT_TRUE(Ended());
}

TEST_F(CloseApplicationDlgTest, UnderTheHiddenWindowTheCountdownRunsWithoutADialog) {
    Launch(/*ignoreTerm=*/true);
    // Three short steps are enough here; the target ignores SIGTERM, so it is ended only when the
    // count runs out.
    CProcessControl::SetCountdownTiming(3, 5ms);
    CRunInfo::Instance().SetWindowMode("hidden");
    const bool closed = CloseApplication();
    // TearDown does not reset the window mode, so it is put back right after the call, before the
    // expectations.
    CRunInfo::Instance().SetWindowMode("");
    EXPECT_TRUE(closed);
    EXPECT_EQ(shown_, 0);
    EXPECT_TRUE(Ended());
}

TEST_F(CloseApplicationDlgTest, AnApplicationNotRunningAtOpeningGivesOkAtTheFirstTick) {
    // Launch() is not called, so the target exists as a file but not as a process. The watcher has
    // no actions either: the dialog has to end by itself, with the count still at 60.
    CCloseApplicationCountdown countdown("Target", path_, 60, 5ms);
    QtDialogService service;
    DialogWatcher watcher(nullptr, nullptr);
    EXPECT_TRUE(service.RunCloseApplicationCountdown(countdown));
    EXPECT_EQ(watcher.Shown(), 1);
    EXPECT_EQ(countdown.RemainingSeconds(), 60);
}

TEST_F(CloseApplicationDlgTest, ALongNameIsElidedInTheCaptionAndHeadingAndWrappedInTheText) {
    // A thousand letters without a space: the text can wrap only inside the word, and a single
    // line cannot hold it.
    const std::string name(1000, 'n');
    CCloseApplicationCountdown countdown(name, path_);
    CCloseApplicationDlg dialog(countdown);
    const int width = dialog.width();

    auto* icon = dialog.findChild<CTransparentIcon*>("icon");
    // A 40 pixel icon, 13 pixels from the right edge and centred in the 60 pixel banner. For a
    // width of 420 that is x 367 and y 10.
    EXPECT_EQ(icon->geometry(), QRect(width - 13 - 40, (60 - 40) / 2, 40, 40));
    auto* heading = dialog.findChild<CTransparentStatic*>("heading");
    EXPECT_LE(heading->x() + heading->width(), icon->x());
    // 0x2026 is the ellipsis character, the sign that the heading was cut to stay left of the
    // icon.
    EXPECT_TRUE(heading->ShownText().endsWith(QChar(0x2026)));
    EXPECT_LT(dialog.windowTitle().size(), 1000);
    EXPECT_TRUE(dialog.windowTitle().startsWith("Close nnn"));

    auto* text = dialog.findChild<CMessageText*>("text");
    EXPECT_TRUE(text->toPlainText().contains(QString::fromStdString(name)));
    // The text leaves a margin of 13 on both sides, hence 26. Everything below it hangs on its
    // height: bar, buttons and the dialog's bottom edge each follow 13 pixels further down.
    EXPECT_EQ(text->width(), width - 26);
    EXPECT_GT(text->height(), 10 * text->fontMetrics().height()) << "the name wraps";
    auto* bar = dialog.findChild<QProgressBar*>("progress");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->y(), Bottom(text) + 13);
    for (const char* button : {"endNow", "cancel"}) {
        EXPECT_EQ(dialog.findChild<QPushButton*>(button)->y(), Bottom(bar) + 13);
    }
    EXPECT_EQ(dialog.height(), Bottom(dialog.findChild<QPushButton*>("cancel")) + 13);
    EXPECT_LE(dialog.height(), QApplication::primaryScreen()->availableGeometry().height());
}

TEST_F(CloseApplicationDlgTest, TheIconIsTheThemesIconNamedAfterTheProgramElseTheDefault) {
    // A private icon theme with one icon.
    const QString themes = QString::fromStdString(dir_.str() + "icons");
    QDir().mkpath(themes + "/kivoratest/48x48/apps");
    // Qt recognises a theme by its index.theme, and looks for pictures only in the directories
    // listed there.
    QFile index(themes + "/kivoratest/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=kivoratest\nDirectories=48x48/apps\n\n"
        "[48x48/apps]\nSize=48\nType=Fixed\n");
    index.close();
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(themes + "/kivoratest/48x48/apps/kivora-themed.png"));
    // Search paths and theme name are global to the application, so both are kept and restored at
    // the end.
    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName("kivoratest");

    const QImage fallback = Artwork::IconPixmap(Artwork::kDefaultIcon, 40).toImage();
    const QImage themed = CCloseApplicationDlg::ApplicationIcon("/opt/x/kivora-themed")
                              .pixmap(40, 40)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    // The centre pixel is checked because scaling from 48 to 40 cannot blend it with an edge.
    EXPECT_EQ(themed.pixelColor(20, 20), QColor(Qt::red));
    // A name the theme lacks, an empty path and a path that ends in a slash, thus without a file
    // name, all fall back to the default icon.
    for (const char* path : {"/opt/x/kivora-unthemed", "", "/opt/x/"}) {
        const QImage icon = CCloseApplicationDlg::ApplicationIcon(path).pixmap(40, 40).toImage();
        // Both images are brought to one format so that the comparison is about the pixels alone.
        EXPECT_EQ(icon.convertToFormat(fallback.format()), fallback) << path;
    }
    QIcon::setThemeName(oldTheme);
    QIcon::setThemeSearchPaths(oldPaths);
}

}  // namespace
}  // namespace kivora::test
