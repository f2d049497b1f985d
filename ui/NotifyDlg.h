// CNotifyDlg: the notifier popup. A frameless tool window that stays on top,
// has no taskbar entry and never takes the focus. Its look is the skin
// picture (its size is the skin's; pixels of the transparent colour are cut
// out of its shape), the title drawn in its rectangle and font, the
// description as a CXHTMLStatic in its rectangle, and a close rectangle
// (hand cursor; a left-button release inside fades the popup out).
//
// It sits 10 px left of the work area's right edge and 10 px above its
// bottom, inside the work area when the skin is larger. It fades in, stays
// for the show time and fades out (CNotifyFade); while the mouse is over it
// the count-down holds.
//
// A skin that is empty or cannot be loaded leaves the popup without size:
// Show() then shows nothing (the failure is logged once, at Create()).
//
// Threads: the GUI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <string>

#include "core/Settings.h"
#include "ui/NotifyFade.h"

namespace kivora {

class CXHTMLStatic;

class CNotifyDlg : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kEdgeDistance = 10;

    explicit CNotifyDlg(QWidget* parent = nullptr);

    // Loads the skin and places the popup; false (and logged) when the skin
    // cannot be loaded.
    bool Create(const std::string& skinPath);
    // Create() with the settings' SKIN, then every NOTIFY value.
    bool Configure(const CSettings& settings);

    void SetTitleColour(const QColor& colour) { titleColour_ = colour; }
    void SetTitleRect(const Rect& rect) { titleRect_ = rect; }
    void SetDescriptionRect(const Rect& rect);
    void SetCloseRect(const Rect& rect) { closeRect_ = rect; }
    void SetTitleFont(const std::string& face, int points, const std::string& style);
    void SetFadeInStep(int step) { fade_.SetFadeInStep(step); }
    void SetFadeOutStep(int step) { fade_.SetFadeOutStep(step); }
    void SetShowTime(int steps) { fade_.SetShowTime(steps); }
    void SetMaxOpacity(int opacity) { fade_.SetMaxOpacity(opacity); }
    void SetTransparentColour(const QColor& colour);

    void SetTitle(const QString& title);
    void SetText(const QString& text);
    // Fades in; nothing without a skin.
    void Show();
    // Fades out.
    void Hide();

    // The font of TITLEFONTFACE, TITLEFONTSIZE points (0 or less: the
    // face's default size) and the words of TITLEFONTSTYLE.
    static QFont TitleFont(const std::string& face, int points, const std::string& style);
    // The popup's top-left corner for a skin of `skin` size in `workArea`.
    static QPoint Placement(const QSize& skin, const QRect& workArea);
    // The title's lines in `width` x `height` with `font`, word-wrapped, the
    // last one that fits ending in an ellipsis when text is left over.
    static QStringList TitleLines(const QString& title, const QFont& font, int width, int height);

    const CNotifyFade& Fade() const { return fade_; }
    const QFont& CurrentTitleFont() const { return titleFont_; }
    const QString& Title() const { return title_; }
    CXHTMLStatic* Description() const { return description_; }
    bool HasSkin() const { return !skin_.isNull(); }
    // Fades started by Show() in this process (GUI thread).
    static int ShowCount();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void OnTick();
    // Puts the fade's state on the window: opacity, visibility, timer.
    void Apply();
    void UpdateMask();
    bool InCloseRect(const QPointF& position) const;

    QPixmap skin_;
    QColor titleColour_{255, 255, 255};
    QColor transparentColour_{255, 0, 255};
    Rect titleRect_;
    Rect closeRect_;
    QFont titleFont_;
    QString title_;
    CXHTMLStatic* description_;
    CNotifyFade fade_;
    QTimer timer_;
};

}  // namespace kivora
