// The close-application count-down's view. Caption and heading are the
// count-down's title, the application's icon (40 x 40) sits at the right of
// the banner, the explanation counts the seconds and the progress bar
// advances one step per tick. When it is shown the application is asked to
// close; the dialog ends with Accepted when the count-down says so (the
// application has ended, or was ended by force at zero) or after End now,
// and with Rejected on Cancel, Esc or the close button, the application then
// left running.
//
// Threads: the GUI thread; the count-down is used only from there while the
// dialog is open.
#pragma once

#include <QTimer>

#include "ui/MessageDlg.h"

class QProgressBar;

namespace kivora {

class CountdownLogic;
class CTransparentIcon;

class CCloseApplicationDlg : public CMessageDlg {
    Q_OBJECT

  public:
    static constexpr int kIconSize = 40;
    static constexpr int kProgressHeight = 18;

    explicit CCloseApplicationDlg(CountdownLogic& countdown, QWidget* parent = nullptr);

    // The icon of the desktop's icon theme named after the executable's file
    // name, or the default icon when the theme has none.
    static QIcon ApplicationIcon(const std::string& path);

    // One timer tick; public for views that drive it themselves.
    void Tick();

  signals:
    // After each tick that did not end the dialog, with the view refreshed.
    void ticked();

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void EndNow();
    void Refresh();

    CountdownLogic& countdown_;
    CTransparentIcon* icon_;
    QProgressBar* progress_;
    QTimer timer_;
    bool started_ = false;
};

}  // namespace kivora
