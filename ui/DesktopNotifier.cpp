/*
 * Sends notifications over the session bus. Notify() first goes through Available(), which looks
 * for the service once and keeps the answer, then builds the message and queues it. Urgency() and
 * Icon() translate the caller's kind into what the service takes.
 */
#include "ui/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <string_view>

namespace kivora {
namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "KivoraUpdater";

bool BusAddressGiven() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The pointer is tested before the string_view is made, since building one from null is
    // undefined.
    return address && *address && !std::string_view(address).starts_with("disabled:");
}

}  // namespace

uint8_t CDesktopNotifier::Urgency(int kind) {
    // Kinds 1 and 2 give 1 (normal), 3 and above give 2 (critical); low is not used.
    return kind >= 3 ? 2 : 1;
}

QString CDesktopNotifier::Icon(int kind, const QString& iconPath) {
    if (!iconPath.isEmpty()) {
        return iconPath;
    }
    switch (kind) {
        case 2:
            return "dialog-warning";
        case 3:
            return "dialog-error";
        default:
            return "system-software-update";
    }
}

bool CDesktopNotifier::Available() {
    if (asked_) {
        return available_;
    }
    // Set before the checks so that a failure is remembered too: the early returns leave
    // available_ false, and later calls do not wait on the bus again.
    asked_ = true;
    if (!BusAddressGiven()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
    ask << QString(kService);
    const QDBusMessage answer = bus.call(ask, QDBus::Block, kAskTimeoutMs);
    // An error or a timeout arrives as a message of another type and counts as no service.
    available_ = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
                 answer.arguments().first().toBool();
    return available_;
}

bool CDesktopNotifier::Notify(const QString& title, const QString& text, int kind,
                              const QString& iconPath, int timeoutSeconds) {
    if (!Available()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    // The uint8_t inside the variant makes the hint travel as a D-Bus byte rather than an integer.
    hints.insert("urgency", QVariant::fromValue(Urgency(kind)));
    hints.insert("desktop-entry", QString("kivoraupdater"));
    // Order and integer types must match the service's Notify method. The zero id asks for a new
    // notification instead of replacing one, and 5 seconds are sent as 5000 milliseconds.
    call << QString(kAppName) << uint32_t{0} << Icon(kind, iconPath) << title << text
         << QStringList() << hints << int32_t{timeoutSeconds * 1000};
    return QDBusConnection::sessionBus().send(call);
}

}  // namespace kivora
