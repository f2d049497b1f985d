// CSystemTray: the notification-area icon over QSystemTrayIcon: tooltip (at
// most 127 characters), balloons (text 255, title 63 characters; kinds 1
// information, 2 warning, 3 error), a fixed icon or an animation through a
// list of icons, a context menu, hiding.
//
// Where no tray host runs (the offscreen platform, a bare X server) the icon
// and its balloons show nothing and nothing fails. When the tray host comes
// back, Qt docks the icon again by itself.
//
// The context menu must be set in advance: a tray host speaking the
// StatusNotifierItem protocol takes the exported menu, so it cannot be built
// at the moment of the click.
//
// Threads: the GUI thread.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <vector>

class QMenu;

namespace kivora {

class CSystemTray : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTooltipLength = 127;
    static constexpr int kBalloonTextLength = 255;
    static constexpr int kBalloonTitleLength = 63;

    explicit CSystemTray(QObject* parent = nullptr);
    ~CSystemTray() override;

    // Shows the icon with `tooltip`.
    void Create(const QIcon& icon, const QString& tooltip);
    void SetTooltip(const QString& text);
    QString Tooltip() const;
    // Nothing on a hidden icon; nothing visible where no tray host runs.
    void ShowBalloon(const QString& text, const QString& title, int kind, int timeoutSeconds);
    void SetIcon(const QIcon& icon);
    // The icons an animation goes through.
    void SetIconList(std::vector<QIcon> icons);
    // Shows the next icon of the list every `delayMs`; stops by itself after
    // `durationSeconds` (-1: never).
    void Animate(int delayMs, int durationSeconds);
    // Stops and puts back the icon shown when the animation began.
    void StopAnimation();
    void HideIcon();
    // The menu of a right click; null: no menu. The menu stays the caller's.
    void SetMenu(QMenu* menu);

    bool Animating() const { return animation_.isActive(); }
    bool Visible() const { return icon_.isVisible(); }
    QSystemTrayIcon& Icon() { return icon_; }
    // The text cut to `limit` UTF-16 units without splitting a character.
    static QString Cut(const QString& text, int limit);
    // The balloons asked for on a visible icon in this process, whether a
    // tray host showed them or not, as "title|text" (GUI thread).
    static const QStringList& Balloons();

  signals:
    void DoubleClicked();

  private:
    void NextFrame();

    QSystemTrayIcon icon_;
    QIcon shownIcon_;
    std::vector<QIcon> frames_;
    size_t frame_ = 0;
    QIcon savedIcon_;
    QTimer animation_;
    QTimer animationEnd_;
};

}  // namespace kivora
