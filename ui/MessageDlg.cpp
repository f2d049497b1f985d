/*
 * Builds the frame the message dialogs share in two steps. The constructor creates the banner,
 * heading, line and text and takes its width from the banner; buttons and an optional middle
 * control are then only recorded. Relayout() does the placing: LayoutInput() measures the text,
 * the buttons and the screen, CMessageLayout turns the numbers into positions, and Place() applies
 * them and fixes the height. After a later change to the text, the buttons or the middle control,
 * Relayout() has to run again.
 */
#include "ui/MessageDlg.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "ui/Artwork.h"
#include "ui/MessageText.h"
#include "ui/TransparentBitmap.h"
#include "ui/TransparentStatic.h"

namespace kivora {
namespace {

constexpr int kEtchedLineHeight = 2;
constexpr int kMinButtonHeight = 23;
constexpr int kScrollLines = 3;

}  // namespace

CMessageDlg::CMessageDlg(int bannerId, const QString& caption, const QString& heading,
                         const QString& text, QWidget* parent)
    : QDialog(parent),
      banner_(new CTransparentBitmap(this)),
      heading_(new CTransparentStatic(this)),
      line_(new QFrame(this)),
      text_(new CMessageText(this)),
      bannerReserve_(Artwork::kBannerMotifRoom) {
    banner_->SetBitmap(Artwork::Bitmap(bannerId));
    banner_->setObjectName("banner");
    // Has to come first: the caption, the etched line and ContentWidth() read width(), and the
    // wrapped text's height follows from it.
    setFixedWidth(banner_->width());
    // A caption too long for the title bar ends in "...".
    setWindowTitle(fontMetrics().elidedText(caption, Qt::ElideRight, width()));

    QFont headingFont = font();
    headingFont.setPixelSize(kHeadingPixels);
    headingFont.setWeight(QFont::Bold);
    heading_->setFont(headingFont);
    heading_->SetText(heading);
    heading_->setObjectName("heading");
    heading_->raise();

    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Sunken);
    line_->setGeometry(0, BannerHeight(), width(), kEtchedLineHeight);
    line_->setObjectName("line");

    text_->SetText(text);
    text_->setObjectName("text");
}

CMessageDlg::CMessageDlg(int bannerId, const MessageText& text, QWidget* parent)
    : CMessageDlg(bannerId, QString::fromStdString(text.caption),
                  QString::fromStdString(text.heading), QString::fromStdString(text.text), parent) {
    AddOkButton(QString::fromStdString(text.okText));
    // Called from a constructor, this runs CMessageDlg's own version and not a subclass's
    // override, so a subclass that adds controls calls Relayout() again at its end.
    Relayout();
}

CMessageDlg::~CMessageDlg() = default;

QPushButton* CMessageDlg::AddButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    buttons_.push_back(button);
    return button;
}

QPushButton* CMessageDlg::AddOkButton(const QString& text) {
    QPushButton* ok = AddButton(text, "ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    return ok;
}

QPushButton* CMessageDlg::AddLeftButton(const QString& text, const QString& name) {
    leftButton_ = new QPushButton(text, this);
    leftButton_->setObjectName(name);
    return leftButton_;
}

// Takes effect at the next Relayout(). The control is not reparented here, so it should already be
// a child of this dialog.
void CMessageDlg::SetMiddle(QWidget* control, int height) {
    middle_ = control;
    middleHeight_ = height;
}

void CMessageDlg::ReserveBannerRight(int width) {
    bannerReserve_ = std::max(width, static_cast<int>(Artwork::kBannerMotifRoom));
}

void CMessageDlg::SetText(const QString& text) {
    text_->SetText(text);
}

// Past the smallest size the heading's lines are elided (CTransparentStatic).
void CMessageDlg::FitHeading() {
    QFont font = heading_->font();
    const QStringList lines = heading_->Text().split(u'\n');
    // Each run starts again at 20 pixels, so a heading that gains room can grow back. If a line is
    // too wide even at 14, the loop ends with the font at 14.
    for (int pixels = kHeadingPixels; pixels >= kMinHeadingPixels; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        const bool fits = std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
            return metrics.horizontalAdvance(line) <= heading_->width();
        });
        if (fits) {
            break;
        }
    }
    heading_->setFont(font);
}

int CMessageDlg::BannerHeight() const {
    return banner_->height();
}

int CMessageDlg::LineHeight() const {
    return fontMetrics().lineSpacing();
}

int CMessageDlg::NeededHeight(const CMessageText& area) const {
    return area.HeightFor(ContentWidth());
}

int CMessageDlg::ButtonHeight() const {
    int height = kMinButtonHeight;
    for (const QPushButton* button : buttons_) {
        height = std::max(height, button->sizeHint().height());
    }
    return height;
}

CMessageLayout::Input CMessageDlg::LayoutInput() const {
    CMessageLayout::Input in;
    // With a banner 60 pixels high the text starts at 60 + 2 + 13 = 75.
    in.textTop = BannerHeight() + kEtchedLineHeight + CMessageLayout::kGap;
    in.textNeeded = NeededHeight(*text_);
    in.middleHeight = middle_ ? middleHeight_ : 0;
    in.buttonHeight = ButtonHeight();
    in.minScroll = kScrollLines * LineHeight();
    const QScreen* display = screen();
    // 0 means no limit, for when there is no screen to ask; 1040 available pixels give 1000.
    in.maxHeight = display ? display->availableGeometry().height() - kFrameAllowance : 0;
    return in;
}

void CMessageDlg::Relayout() {
    Place(CMessageLayout::Collapsed(LayoutInput()));
}

void CMessageDlg::Place(const CMessageLayout::Result& layout) {
    banner_->move(0, 0);
    heading_->setGeometry(kMargin, 0, width() - 2 * kMargin - bannerReserve_, BannerHeight());
    // Compares the lines with the heading's width, so the geometry must be set before.
    FitHeading();
    text_->setGeometry(kMargin, layout.text.top, ContentWidth(), layout.text.height);
    if (middle_) {
        middle_->setGeometry(kMargin, layout.middleTop, ContentWidth(), middleHeight_);
    }
    const int buttonHeight = ButtonHeight();
    int right = width() - kMargin;
    // Goes from the last button added to the first, moving left, so the order added reads from
    // left to right. In a dialog 400 wide, two 75-pixel buttons start at 387 - 75 = 312 and 312 -
    // 8 - 75 = 229.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        const int buttonWidth = std::max(kMinButtonWidth, (*it)->sizeHint().width());
        right -= buttonWidth;
        (*it)->setGeometry(right, layout.buttonTop, buttonWidth, buttonHeight);
        right -= kButtonSpacing;
    }
    if (leftButton_) {
        const int buttonWidth = std::max(kMinButtonWidth, leftButton_->sizeHint().width());
        leftButton_->setGeometry(kMargin, layout.buttonTop, buttonWidth, buttonHeight);
    }
    setFixedHeight(layout.height);
}

}  // namespace kivora
