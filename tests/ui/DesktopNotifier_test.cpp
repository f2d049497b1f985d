// Notifications through the desktop's notification service: a real server
// (dunst) on a private session bus, whose Notify calls a monitor records.
#include "ui/DesktopNotifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtTest/QTest>

#include <cstdlib>

#include "core/Messages.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "description/UpdateFile.h"
#include "tests/support/NotificationBus.h"
#include "tests/transfer/TransferTestKit.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/ModeSilent.h"
#include "ui/QtModeWindow.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

// Urgency follows the notification specification, where 1 is normal and 2 critical, so only kind 3
// is critical. An icon path that is given replaces the built-in name for each kind.
TEST(DesktopNotifierTest, UrgencyAndIconByKind) {
    const struct {
        int kind;
        uint8_t urgency;
        const char* icon;
    } cases[] = {
        {1, 1, "system-software-update"},
        {2, 1, "dialog-warning"},
        {3, 2, "dialog-error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDesktopNotifier::Urgency(c.kind), c.urgency) << c.kind;
        EXPECT_EQ(CDesktopNotifier::Icon(c.kind, {}), c.icon) << c.kind;
        EXPECT_EQ(CDesktopNotifier::Icon(c.kind, "/opt/app/icon.png"), "/opt/app/icon.png");
    }
}

// Without a bus address, or with the address that disables the bus, the
// bus is not asked (its library would try to start one).
TEST(DesktopNotifierTest, WithoutABusThereIsNoService) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = old ? old : "";
    // The cast gives the list one element type, which a bare nullptr would prevent. The null entry
    // stands for a variable that is not set at all.
    for (const char* address : {static_cast<const char*>(nullptr), "", "disabled:"}) {
        address ? setenv("DBUS_SESSION_BUS_ADDRESS", address, 1)
                : unsetenv("DBUS_SESSION_BUS_ADDRESS");
        CDesktopNotifier notifier;
        EXPECT_FALSE(notifier.Available());
        EXPECT_FALSE(notifier.Notify("t", "x", 1, {}, 1));
    }
    // Puts back the earlier state exactly: a variable that was unset is removed again, not left
    // empty.
    old ? setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1)
        : unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The silent mode's balloons and its "update installed" notice reach the
// server with title, text, icon and urgency.
TEST(DesktopNotifierTest, TheSilentModesNotificationsReachTheServer) {
    NotificationBus bus;
    if (!bus.Start()) {
        GTEST_SKIP() << "dbus-daemon, dunst or Xvfb missing or not starting";
    }
    UiHost::Instance().BeginRun();
    EnsureGui();
    CUpdateFile::Instance().Clear();
    CUpdateFile::Instance().version = "2.0";
    CUpdateFile::Instance().showErrors = true;
    // Shortens the window's own waits to a hundredth. The display time sent to the server is not
    // scaled: the first check still expects 10000.
    QtModeWindow::CurrentTiming().scale = 0.01;
    auto engine = WorkerThread::Create<MessageRecorder>();
    ASSERT_TRUE(engine->Start());
    ModeWindowContext context;
    context.engine = engine;
    context.task = TASK_INIT;
    context.modeName = "silent";
    std::unique_ptr<ModeWindow> window = CModeSilent::Make(context);
    ASSERT_TRUE(window->Create());
    // Posting only queues the message, so events are processed at once to let the window handle it
    // before the test looks at the bus.
    const auto send = [&](Message message) {
        window->PostWindowMessage(std::move(message));
        QCoreApplication::processEvents();
    };
    send({TASKSTARTED_ID, TASK_CHECKVERSION, 0, {}, {}});
    EXPECT_TRUE(
        bus.WaitForNotify({"string \"KivoraUpdater\"", "string \"system-software-update\"",
                           "string \"KivoraUpdater notification\"",
                           "string \"Checking for new version...\"", "byte 1", "int32 10000"}))
        << bus.Recorded();
    // The version in the expected notice is the 2.0 stored in CUpdateFile above.
    send({TASKSTARTED_ID, TASK_INSTALL, 0, {}, {}});
    send({TASKCOMPLETE_ID, TASK_INSTALL, 0, {}, {}});
    EXPECT_TRUE(bus.WaitForNotify({"Update is complete!", "New version: 2.0"})) << bus.Recorded();
    send({ERROR_ID, ERROR_COPYFILE, 0, "data.pak", {}});
    EXPECT_TRUE(bus.WaitForNotify(
        {"string \"Error\"", "Can't copy file data.pak", "string \"dialog-error\"", "byte 2"}))
        << bus.Recorded();

    // The window goes first, while the engine it was given is still running. Scale, update file
    // and settings are process-wide and are reset before the engine stops.
    window.reset();
    QtModeWindow::CurrentTiming().scale = 1;
    CUpdateFile::Instance().Clear();
    CSettings::Instance().Reset();
    engine->Quit();
    engine->Wait(10s);
}

}  // namespace
}  // namespace kivora::test
