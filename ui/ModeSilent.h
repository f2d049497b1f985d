// CModeSilent: the window of the "silent" and "verysilent" modes. It has no
// visible window of its own: its presence is the notification-area icon,
// whose animation shows the running task, whose tooltip shows the progress
// and whose menu offers About, Exit and, after a finished update, the
// update's popup-menu items. Notifications go to the desktop's notification
// service where the session bus has one, else they are balloons of the icon;
// with CUSTOMNOTIFY they are the skinned notifier popup. "verysilent" shows
// none of them and answers every question with yes without asking.
//
// Decisions after completed tasks, errors and questions follow the mode
// contract: other tasks go on with COMMAND_ID COMMAND_STARTTASK and the next
// task number, errors roll back, the end posts COMMAND_ID COMMAND_FINISH (unless the update has
// popup-menu items, when the icon stays until the user chooses Exit).
//
// Threads: everything on the GUI thread (see QtModeWindow).
#pragma once

#include <QIcon>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/DesktopNotifier.h"
#include "ui/QtModeWindow.h"

class QMenu;
class QWidget;

namespace kivora {

class CNotifyDlg;
class CSystemTray;

class CModeSilent : public QtModeWindow {
  public:
    // The tooltip while files come or go in: one line in words with the
    // whole task's percent ("<name>: downloading 62%"); a proportional font
    // cannot draw bars of characters evenly.
    struct Tooltip {
        bool installing = false;  // else downloading
        int64_t percent = 0;
        std::string Text(const std::string& app) const;
    };

    static constexpr int kAnimationDelayMs = 300;
    static constexpr int kBalloonSeconds = 10;

    static std::unique_ptr<ModeWindow> Make(const ModeWindowContext& context);
    explicit CModeSilent(ModeWindowContext context);
    ~CModeSilent() override;

  protected:
    bool Build() override;
    void OnWindowMessage(const Message& message) override;
    void TearDown() override;

  private:
    void OnTaskStarted(int64_t task);
    void OnTaskComplete(int64_t task, int64_t failedSteps);
    void OnInstallComplete();
    void OnError(int64_t kind, int64_t number, const std::string& text);
    void OnProgress(const Message& message);
    void OnQuestion(const Message& message);
    void OnRegisterResult(const std::string& text);
    void OnShowNotifier(const std::string& title, const std::string& text);
    void OnCommand(int command);
    void OnExit();
    void OnPopupItem(int index);

    // Balloon (title `balloonTitle`) or notifier popup; nothing in
    // "verysilent" or once after a SHOWNOTIFIER_ID notification.
    void Notify(const std::string& balloonTitle, const std::string& text, int kind);
    void ShowNotification(const std::string& title, const std::string& text, int kind);
    void Animate(int first, int last);
    void SetStateIcon(int id);
    // The menu for the current state; the icon has none while rolling back.
    void RebuildMenu();

    bool verySilent_;
    int64_t task_;
    Tooltip tooltip_;
    CDesktopNotifier desktop_;
    bool finished_ = false;
    bool rollingBack_ = false;
    bool suppressOnce_ = false;
    bool useNotifier_ = false;
    std::string menuState_;  // what the menu was last built for
    QIcon icon_;
    // Never shown: it holds the icon and its menu, as the mode's message
    // window did ("kivoraSilentWindow").
    QWidget* window_ = nullptr;
    CSystemTray* tray_ = nullptr;
    CNotifyDlg* notifier_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace kivora
