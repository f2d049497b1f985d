// The look the message dialogs share: a banner picture across the top with
// the heading drawn over it (bold, 20 pixels, weight 700), an etched line
// under the banner, then the text, then the buttons; the dialog's height
// follows the text (CMessageLayout). Every text is shown as written.
//
// Subclasses add their buttons and controls in their constructor and end it
// with Relayout(). Buttons added with AddButton() stand at the right in the
// order added; AddLeftButton() puts one at the left.
//
// Threads: the GUI thread.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

#include "core/DialogService.h"
#include "ui/MessageLayout.h"

class QFrame;
class QPushButton;

namespace kivora {

class CMessageText;
class CTransparentBitmap;
class CTransparentStatic;

class CMessageDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMargin = 13;
    static constexpr int kButtonSpacing = 8;
    static constexpr int kMinButtonWidth = 75;
    static constexpr int kHeadingPixels = 20;
    // The smallest a heading is drawn to fit beside the banner's motif.
    static constexpr int kMinHeadingPixels = 14;
    // Kept free of the screen's available height for the window frame.
    static constexpr int kFrameAllowance = 40;

    ~CMessageDlg() override;

  protected:
    CMessageDlg(int bannerId, const QString& caption, const QString& heading, const QString& text,
                QWidget* parent);
    // A complete dialog with one OK button (warning, information).
    CMessageDlg(int bannerId, const MessageText& text, QWidget* parent);

    QPushButton* AddButton(const QString& text, const QString& name);
    // The default button that closes the dialog with Accepted.
    QPushButton* AddOkButton(const QString& text);
    QPushButton* AddLeftButton(const QString& text, const QString& name);
    // A control between the text and the buttons, `height` pixels high.
    void SetMiddle(QWidget* control, int height);
    // Keeps `width` pixels at the right of the banner free of the heading
    // (never less than the banner's motif takes).
    void ReserveBannerRight(int width);
    void SetText(const QString& text);

    // Places every control; subclasses with more to place extend it.
    virtual void Relayout();
    // What the layout needs to know, measured in the dialog's font.
    CMessageLayout::Input LayoutInput() const;
    // Places the controls every message dialog has and sets the height.
    void Place(const CMessageLayout::Result& layout);

    int ContentWidth() const { return width() - 2 * kMargin; }
    int BannerHeight() const;
    // The height of the text `area` wrapped at the content width.
    int NeededHeight(const CMessageText& area) const;
    int LineHeight() const;

  private:
    int ButtonHeight() const;
    // Draws the heading smaller when its widest line is wider than its room.
    void FitHeading();

    CTransparentBitmap* banner_;
    CTransparentStatic* heading_;
    QFrame* line_;
    CMessageText* text_;
    QWidget* middle_ = nullptr;
    int middleHeight_ = 0;
    int bannerReserve_ = 0;
    std::vector<QPushButton*> buttons_;
    QPushButton* leftButton_ = nullptr;
};

}  // namespace kivora
