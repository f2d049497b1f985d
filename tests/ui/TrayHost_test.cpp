// The notification-area icon under a real X server with a tray host
// (trayer): it docks, a right click sent with xdotool opens its menu, a
// balloon appears and can be grabbed, and after the host is ended and
// started again the icon is docked again by Qt itself.
//
// The test program runs on the offscreen platform, so the checks run in a
// child of it on the private display; the child's part is skipped in an
// ordinary run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/StatusNotifierHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/WestonDisplay.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/Artwork.h"
#include "ui/SystemTray.h"

namespace kivora::test {
namespace {

constexpr const char* kChildVariable = "KIVORA_TRAY_HOST_CHILD";
// Set for the Wayland child: the watcher's log, which it reads to know when
// the host has seen what it shows.
constexpr const char* kWatcherLogVariable = "KIVORA_SNI_WATCHER_LOG";
constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr int kDeadlineMs = 15000;

bool StartTrayer(LoopbackProcess& trayer, const std::string& log) {
    return trayer.Start({kTrayer, "--edge", "bottom", "--align", "right", "--widthtype", "request",
                         "--height", "24", "--transparent", "false"},
                        log);
}

bool Docked(CSystemTray& tray) {
    return QSystemTrayIcon::isSystemTrayAvailable() && !tray.Icon().geometry().isEmpty();
}

// The window Qt docks into the host; its position on the screen is the
// host's business, so clicks are sent relative to it.
QWidget* DockedWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

// Moves the pointer over the icon and waits until Qt knows it is there: a
// click that comes earlier goes unseen. Qt may make the docked window anew
// meanwhile, so a few tries.
bool PointAtIcon(int offset) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        QWidget* window = DockedWindow();
        if (!window) {
            return false;
        }
        const std::string at = std::to_string(offset);
        if (!LoopbackProcess::Run(
                {kXdotool, "mousemove", "--window", std::to_string(window->winId()), at, at})) {
            return false;
        }
        if (QTest::qWaitFor(
                [] {
                    QWidget* current = DockedWindow();
                    return current && current->underMouse();
                },
                kDeadlineMs / 3)) {
            return true;
        }
    }
    return false;
}

QWidget* VisibleBalloon() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QBalloonTip") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Pictures for the reader, when the parent names a folder for them.
void Save(const QPixmap& picture, const char* name) {
    const char* folder = std::getenv(kChildVariable);
    if (folder && *folder && std::string(folder) != "-") {
        picture.save(QString::fromLocal8Bit(folder) + "/" + name);
    }
}

TEST(TrayHostChild, DocksOpensItsMenuShowsABalloonAndComesBack) {
    if (!std::getenv(kChildVariable)) {
        GTEST_SKIP() << "the child's part of TrayHostTest";
    }
    TempDir dir;
    LoopbackProcess trayer;
    ASSERT_TRUE(StartTrayer(trayer, (dir / "trayer.log").string()));
    EnsureGui();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kDeadlineMs));

    QMenu menu;
    menu.addAction("About  kivoraupdater...");
    menu.addAction("Exit");
    CSystemTray tray;
    tray.SetMenu(&menu);
    tray.Create(Artwork::Icon(Artwork::kDefaultIcon), "Kivora Updater");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Docked(tray); }, kDeadlineMs)) << "never docked";
    const QRect docked = tray.Icon().geometry();
    std::printf("docked at %d,%d %dx%d\n", docked.x(), docked.y(), docked.width(), docked.height());

    bool context = false;
    QObject::connect(&tray.Icon(), &QSystemTrayIcon::activated,
                     [&](QSystemTrayIcon::ActivationReason r) {
                         context = context || r == QSystemTrayIcon::Context;
                     });
    ASSERT_TRUE(PointAtIcon(docked.width() / 2)) << "the pointer never reached the icon";
    ASSERT_TRUE(LoopbackProcess::Run({kXdotool, "click", "3"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return context && menu.isVisible(); }, kDeadlineMs))
        << "the right click opened no menu";
    Save(QGuiApplication::primaryScreen()->grabWindow(0), "tray-docked-screen.png");
    menu.hide();

    tray.ShowBalloon("The update of Demo Writer is ready.", "KivoraUpdater notification", 1, 10);
    ASSERT_TRUE(QTest::qWaitFor([] { return VisibleBalloon() != nullptr; }, kDeadlineMs));
    const QPixmap balloon = VisibleBalloon()->grab();
    EXPECT_FALSE(balloon.isNull());
    EXPECT_GT(balloon.width(), 50);
    Save(balloon, "tray-balloon.png");

    trayer.Stop();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, kDeadlineMs));
    ASSERT_TRUE(StartTrayer(trayer, (dir / "trayer.log").string()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Docked(tray); }, kDeadlineMs))
        << "the icon did not come back with its host";
    EXPECT_EQ(tray.Icon().geometry().size(), docked.size());
}

TEST(TrayHostTest, TheIconDocksOpensItsMenuShowsABalloonAndComesBackWithItsHost) {
    if (!std::filesystem::exists(kTrayer) || !std::filesystem::exists(kXdotool)) {
        GTEST_SKIP() << "trayer and xdotool are needed (scripts/install-deps.sh installs them)";
    }
    XvfbDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb is needed";
    const char* shots = std::getenv("KIVORA_TRAY_SHOTS");
    ChildOptions options;
    // Qt's tray code under a real X server keeps a block of libdbus to the
    // end; the child is told so itself, whatever its parent was given.
    options.environment = {
        {"DISPLAY", display.Name()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"LSAN_OPTIONS", std::string("suppressions=") + KIVORA_SOURCE_DIR + "/tests/lsan.supp"},
        {kChildVariable, shots && *shots ? shots : "-"}};
    options.deadline = std::chrono::seconds(120);
    const ChildResult r = RunChild({std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--gtest_filter=TrayHostChild.*"},
                                   options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("docked at "), std::string::npos) << r.out;
}

// Runs only as the child of the Wayland test below: the icon, inside a
// Wayland compositor with a StatusNotifierItem host on the session bus.
TEST(StatusNotifierChild, RegistersWithTheHostAndShowsItsTooltip) {
    const char* watcherLog = std::getenv(kWatcherLogVariable);
    if (!watcherLog) {
        GTEST_SKIP() << "the child's part of StatusNotifierTest";
    }
    const auto hostShows = [&](const std::string& text) {
        return QTest::qWaitFor(
            [&] { return TempDir::Read(watcherLog).find(text) != std::string::npos; }, kDeadlineMs);
    };
    EnsureGui();
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kDeadlineMs));
    QMenu menu;
    menu.addAction("Exit");
    CSystemTray tray;
    tray.SetMenu(&menu);
    tray.Create(Artwork::Icon(Artwork::kDefaultIcon), "Demo Writer: downloading 62%");
    EXPECT_TRUE(hostShows("Demo Writer: downloading 62%")) << TempDir::Read(watcherLog);
    tray.SetTooltip("Demo Writer: the update is installed");
    EXPECT_TRUE(hostShows("Demo Writer: the update is installed")) << TempDir::Read(watcherLog);
}

// A Wayland session has no XEmbed tray: the icon goes to the desktop's
// StatusNotifierItem host over the session bus.
TEST(StatusNotifierTest, OnWaylandTheIconGoesToTheStatusNotifierHost) {
    WestonDisplay weston;
    if (!weston.Start()) {
        GTEST_SKIP() << "weston missing or not starting";
    }
    StatusNotifierHost host;
    if (!host.Start()) {
        GTEST_SKIP() << "dbus-daemon or python3-dbus/python3-gi missing "
                        "(scripts/install-deps.sh installs them)";
    }
    ChildOptions options;
    options.environment = {
        {"WAYLAND_DISPLAY", weston.SocketPath()},
        {"XDG_RUNTIME_DIR", weston.RuntimeFolder()},
        {"DISPLAY", ""},
        {"QT_QPA_PLATFORM", "wayland"},
        {"DBUS_SESSION_BUS_ADDRESS", host.Address()},
        {"LSAN_OPTIONS", std::string("suppressions=") + KIVORA_SOURCE_DIR + "/tests/lsan.supp"},
        {kWatcherLogVariable, host.LogPath()}};
    options.deadline = std::chrono::seconds(120);
    const ChildResult r = RunChild({std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--gtest_filter=StatusNotifierChild.*"},
                                   options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << host.Recorded();
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    EXPECT_TRUE(host.WaitForLine({"registered ", "/StatusNotifierItem"}, std::chrono::seconds(1)))
        << host.Recorded();
    EXPECT_TRUE(
        host.WaitForLine({"tooltip=Demo Writer: the update is installed"}, std::chrono::seconds(1)))
        << host.Recorded();
}

}  // namespace
}  // namespace kivora::test
