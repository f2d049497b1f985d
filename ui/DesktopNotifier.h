// CDesktopNotifier: notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), which draws them as
// the user's desktop draws every other one.
//
// Available() asks the bus once whether the service has an owner. Without a
// session bus address (or with "disabled:") the bus is never touched: the
// bus library would otherwise try to start a bus of its own, which can stall
// the start of a run. Notify() does not wait for the service's answer.
//
// Threads: the GUI thread.
#pragma once

#include <QString>

#include <cstdint>

namespace kivora {

class CDesktopNotifier {
  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr int kAskTimeoutMs = 1000;

    // The "urgency" hint the notification service takes: 0 low, 1 normal,
    // 2 critical.
    static uint8_t Urgency(int kind);
    // The icon: the vendor's `iconPath` when given, else a themed icon name
    // from the desktop's icon theme for the kind.
    static QString Icon(int kind, const QString& iconPath);

    // Whether a notification service listens on the session bus; asked once.
    bool Available();
    // Sends one notification: `kind` as for the tray balloon (1 information,
    // 2 warning, 3 error), shown for `timeoutSeconds`. False when the message
    // could not be sent.
    bool Notify(const QString& title, const QString& text, int kind, const QString& iconPath,
                int timeoutSeconds);

  private:
    bool asked_ = false;
    bool available_ = false;
};

}  // namespace kivora
