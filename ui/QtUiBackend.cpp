#include "ui/QtUiBackend.h"

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QDBusConnection>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "core/PathResolver.h"
#include "platform/MutexLock.h"
#include "platform/UserSession.h"
#include "ui/AboutDlg.h"
#include "ui/Artwork.h"
#include "ui/LogViewerDlg.h"
#include "ui/ModeFullSheet.h"
#include "ui/ModeSilent.h"
#include "ui/ProxySettingsDlg.h"
#include "ui/QtDialogService.h"
#include "ui/RestoreDlg.h"
#include "ui/SelectLanguageDlg.h"

namespace kivora {
namespace {

int gArgc = 1;
char gProgramName[] = "kivoraupdater";
char* gArgv[] = {gProgramName, nullptr};
char gPlatformOption[] = "-platform";
char gWaylandName[] = "wayland";
int gWaylandArgc = 3;
char* gWaylandArgv[] = {gProgramName, gPlatformOption, gWaylandName, nullptr};

}  // namespace

QtUiBackend::QtUiBackend() {
    Windows()["full"] = [](const ModeWindowContext& context) {
        return QtModeWindow::Make<CModeFullSheet>(context);
    };
}

QtUiBackend::~QtUiBackend() = default;

std::map<std::string, QtUiBackend::WindowMaker>& QtUiBackend::Windows() {
    static std::map<std::string, WindowMaker> makers{
        {"silent", &CModeSilent::Make},
        {"verysilent", &CModeSilent::Make},
    };
    return makers;
}

bool QtUiBackend::ProbeDisplay() {
    if (UserSession::WaylandOnly()) {
        return UserSession::WaylandAnswers();
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool usable = connection && xcb_connection_has_error(connection) == 0;
    if (connection) {
        xcb_disconnect(connection);
    }
    return usable;
}

void QtUiBackend::WarmUp(const std::string& modeName) {
    {
        MutexLock fonts(fontsMutex_);
        FcInit();
    }
    MutexLock ahead(aheadMutex_);
    if (!AwaitApplication()) {
        return;
    }
    // The session bus is connected beside the rest: connecting is mostly
    // waiting. Only the X11 platform has the bridge (the offscreen one has
    // none).
    std::thread bus;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        bus = std::thread([] { QDBusConnection::sessionBus(); });
    }
    // The first widget waits for the font database and the default font.
    QFontMetrics(QApplication::font()).height();
    if (modeName == "full") {
        CModeFullSheet::PrepareAhead();
    }
    Artwork::PaintAhead({Artwork::kDefaultIcon});
    if (bus.joinable()) {
        bus.join();
    }
}

void QtUiBackend::EndWarmUp() {
    MutexLock lock(stateMutex_);
    if (applicationState_ == Application::kAwaited) {
        applicationState_ = Application::kNone;
        stateChanged_.NotifyAll();
    }
}

bool QtUiBackend::AwaitApplication() {
    MutexLock lock(stateMutex_);
    while (applicationState_ == Application::kAwaited) {
        stateChanged_.Wait(stateMutex_);
    }
    return applicationState_ == Application::kMade;
}

void QtUiBackend::SetApplication(Application state) {
    MutexLock lock(stateMutex_);
    applicationState_ = state;
    stateChanged_.NotifyAll();
}

void QtUiBackend::EnsureApplication() {
    if (QApplication::instance()) {
        return;
    }
    // Qt would try X first, which a Wayland-only session lacks; a platform
    // the caller chose stays.
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (UserSession::WaylandOnly() && !(chosen && *chosen)) {
        application_ = new QApplication(gWaylandArgc, gWaylandArgv);
    } else {
        application_ = new QApplication(gArgc, gArgv);
    }
    {
        // Windows are laid out with the fonts: a read under way ends first.
        MutexLock fonts(fontsMutex_);
    }
    SetApplication(Application::kMade);
    // The update decides when the program ends, not its last window.
    QApplication::setQuitOnLastWindowClosed(false);
    // Set once the first window is up (queued), as painting the icon is one
    // of the slowest steps before it; a window shown earlier gets it then.
    QMetaObject::invokeMethod(
        application_, [] { QApplication::setWindowIcon(Artwork::Icon(Artwork::kDefaultIcon)); },
        Qt::QueuedConnection);
}

void QtUiBackend::Exec() {
    if (QApplication::instance()) {
        QApplication::exec();
    }
}

void QtUiBackend::Quit() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued, so a quit asked before the loop runs ends it when it starts.
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

void QtUiBackend::Post(std::function<void()> work) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

void QtUiBackend::Shutdown() {
    if (!QApplication::instance()) {
        return;
    }
    // A warm-up using the application object ends before it goes.
    MutexLock ahead(aheadMutex_);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A top-level window can be another's child (a menu, a dialog with a
    // parent): it goes with its parent and is not deleted twice.
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        windows.append(widget);
    }
    for (const QPointer<QWidget>& window : windows) {
        delete window.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (application_) {
        delete application_;
        application_ = nullptr;
    }
}

std::unique_ptr<ModeWindow> QtUiBackend::MakeModeWindow(const ModeWindowContext& context) {
    auto maker = Windows().find(context.modeName);
    return maker == Windows().end() ? nullptr : maker->second(context);
}

std::shared_ptr<DialogService> QtUiBackend::Dialogs() {
    if (!dialogs_) {
        dialogs_ = std::make_shared<QtDialogService>();
    }
    return dialogs_;
}

bool QtUiBackend::ShowAbout() {
    CAboutDlg dialog;
    QtDialogService::RunModal(dialog);
    return true;
}

bool QtUiBackend::SelectLanguage() {
    CSelectLanguageDlg dialog(CPathResolver::Instance().UpdaterFolder() + "lng/");
    QtDialogService::RunModal(dialog);
    return true;
}

// Closing the dialog either way ends the run normally.
std::optional<int> QtUiBackend::RunProxySettings() {
    CProxySettingsDlg dialog;
    QtDialogService::RunModal(dialog);
    return 0;
}

std::optional<int> QtUiBackend::RunRestore() {
    return CRestoreDlg::RunMode();
}

std::optional<int> QtUiBackend::RunLogViewer(const std::string& logPath) {
    CLogViewerDlg dialog(logPath);
    QtDialogService::RunModal(dialog);
    return 0;
}

}  // namespace kivora
