/*
 * Shows a skin-shaped popup whose opacity is driven by a fade object. Configure() loads the skin
 * through Create() and then passes the settings to the setters; after that SetTitle(), SetText()
 * and Show() put a message on screen. Show(), Hide(), the mouse entering or leaving and each timer
 * tick change fade_ and then call Apply(), which alone carries opacity, visibility and timer over
 * to the window. The skin decides the window's size and shape, and without one Show() does
 * nothing.
 */
#include "ui/NotifyDlg.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include "core/Log.h"
#include "ui/XHTMLStatic.h"

namespace kivora {
namespace {

// Shared by all popups. A Show() during a running fade counts too, one without a skin does not.
int gShowCount = 0;

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor ToQColor(Colour colour) {
    return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

// `right` and `bottom` lie just outside the area, so left 10 and right 110 make a width of 100.
QRect ToQRect(const Rect& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

CNotifyDlg::CNotifyDlg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      titleFont_(TitleFont("Verdana", 12, {})),
      description_(new CXHTMLStatic(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not appear on hovering.
    setMouseTracking(true);
    // Starts fully transparent, so the window cannot flash up before the fade sets its opacity.
    setWindowOpacity(0);
    description_->setGeometry(QRect());
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CNotifyDlg::OnTick);
}

bool CNotifyDlg::Create(const std::string& skinPath) {
    skin_ = skinPath.empty() ? QPixmap() : QPixmap(QString::fromStdString(skinPath));
    if (skin_.isNull()) {
        CLog::Instance().Write("Notifier skin \"" + skinPath +
                               "\" cannot be loaded; notifier popups are not shown");
        resize(0, 0);
        return false;
    }
    resize(skin_.size());
    UpdateMask();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        move(Placement(skin_.size(), screen->availableGeometry()));
    }
    return true;
}

bool CNotifyDlg::Configure(const CSettings& settings) {
    // A failed load does not end the set-up: the other values are still applied, and the result is
    // returned at the end.
    const bool loaded = Create(settings.NotifySkin());
    SetTitleColour(ToQColor(settings.NotifyTitleColor()));
    SetTitleRect(settings.NotifyTitleRect());
    SetDescriptionRect(settings.NotifyDescriptionRect());
    SetCloseRect(settings.NotifyCloseRect());
    SetTitleFont(settings.NotifyTitleFontFace(), settings.NotifyTitleFontSize(),
                 settings.NotifyTitleFontStyle());
    SetFadeInStep(settings.NotifySpeedFadeIn());
    SetFadeOutStep(settings.NotifySpeedFadeOut());
    SetShowTime(settings.NotifyShowTime());
    SetMaxOpacity(settings.NotifyTransparency());
    // Create() cut the mask with the previous transparent colour; this call cuts it again with the
    // configured one.
    SetTransparentColour(ToQColor(settings.NotifyTransparentColor()));
    return loaded;
}

void CNotifyDlg::SetDescriptionRect(const Rect& rect) {
    // Swapped edges are put in order here, whereas a title rectangle with swapped edges draws no
    // title.
    description_->setGeometry(ToQRect(rect).normalized());
}

void CNotifyDlg::SetTitleFont(const std::string& face, int points, const std::string& style) {
    titleFont_ = TitleFont(face, points, style);
    update();
}

void CNotifyDlg::SetTransparentColour(const QColor& colour) {
    transparentColour_ = colour;
    UpdateMask();
}

void CNotifyDlg::SetTitle(const QString& title) {
    title_ = title;
    update();
}

void CNotifyDlg::SetText(const QString& text) {
    description_->SetText(text);
}

void CNotifyDlg::Show() {
    if (skin_.isNull()) {
        return;
    }
    ++gShowCount;
    fade_.Show();
    Apply();
}

void CNotifyDlg::Hide() {
    // Only tells the fade to end; the window is hidden by Apply() once fade_ no longer reports it
    // visible.
    fade_.Hide();
    Apply();
}

int CNotifyDlg::ShowCount() {
    return gShowCount;
}

QFont CNotifyDlg::TitleFont(const std::string& face, int points, const std::string& style) {
    QFont font(QString::fromStdString(face));
    if (points > 0) {
        font.setPointSize(points);
    }
    // Words are searched anywhere in the text and in any case, so "Bold Italic" sets both, and
    // unknown words have no effect.
    const QString words = QString::fromStdString(style).toLower();
    font.setItalic(words.contains("italic"));
    font.setWeight(words.contains("bold") ? QFont::Bold : QFont::Normal);
    font.setUnderline(words.contains("underline"));
    font.setStrikeOut(words.contains("strikeout"));
    return font;
}

QPoint CNotifyDlg::Placement(const QSize& skin, const QRect& workArea) {
    // Uses x + width because QRect::right() is one pixel less. A 300 x 100 skin in a 1920 x 1040
    // work area at 0,0 lands at 1610,930. If the skin is too large, the max() below pins its
    // top-left corner to the work area's.
    const int right = workArea.x() + workArea.width() - kEdgeDistance;
    const int bottom = workArea.y() + workArea.height() - kEdgeDistance;
    return QPoint(std::max(workArea.x(), right - skin.width()),
                  std::max(workArea.y(), bottom - skin.height()));
}

QStringList CNotifyDlg::TitleLines(const QString& title, const QFont& font, int width, int height) {
    QStringList lines;
    if (width <= 0 || height <= 0 || title.isEmpty()) {
        return lines;
    }
    QString text = title;
    // QTextLayout breaks at the line separator, not at '\n'. One character replaces one, so
    // positions in `text` stay valid.
    text.replace('\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> spans;  // start, length
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read and the next line is created, as
        // it decides where the text breaks.
        line.setLineWidth(width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Whole pixels, as the lines are painted.
    const QFontMetrics metrics(font);
    // At least one line is returned, even if the height is less than a line. With a spacing of 15,
    // a height of 40 fits 2.
    const size_t fitting = std::max<size_t>(1, static_cast<size_t>(height / metrics.lineSpacing()));
    for (size_t i = 0; i < spans.size() && i < fitting; ++i) {
        // With 3 lines and room for 2, the second takes all the remaining text, and elidedText()
        // shortens it if it is wider than `width`.
        const bool cut = i + 1 == fitting && spans.size() > fitting;
        QString line = cut ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
        line.replace(QChar::LineSeparator, ' ');
        lines << (cut ? metrics.elidedText(line.simplified(), Qt::ElideRight, width)
                      : line.trimmed());
    }
    return lines;
}

void CNotifyDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, skin_);
    const QRect area = ToQRect(titleRect_);
    if (titleRect_.right <= titleRect_.left || titleRect_.bottom <= titleRect_.top) {
        return;
    }
    painter.setClipRect(area);
    painter.setFont(titleFont_);
    painter.setPen(titleColour_);
    const QFontMetrics metrics(titleFont_);
    int y = area.top();
    for (const QString& line : TitleLines(title_, titleFont_, area.width(), area.height())) {
        // drawText() takes the baseline, so the ascent is added to the line's top.
        painter.drawText(area.left(), y + metrics.ascent(), line);
        y += metrics.lineSpacing();
    }
}

bool CNotifyDlg::InCloseRect(const QPointF& p) const {
    // Right and bottom edges are outside, so an empty rectangle contains no point and the popup
    // has no close area.
    return p.x() >= closeRect_.left && p.x() < closeRect_.right && p.y() >= closeRect_.top &&
           p.y() < closeRect_.bottom;
}

void CNotifyDlg::mouseMoveEvent(QMouseEvent* event) {
    setCursor(InCloseRect(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void CNotifyDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Only the place of the release counts, not where the button was pressed.
    if (event->button() == Qt::LeftButton && InCloseRect(event->position())) {
        Hide();
    }
    QWidget::mouseReleaseEvent(event);
}

void CNotifyDlg::enterEvent(QEnterEvent* event) {
    fade_.Hover();
    Apply();
    QWidget::enterEvent(event);
}

void CNotifyDlg::leaveEvent(QEvent* event) {
    fade_.Leave();
    Apply();
    QWidget::leaveEvent(event);
}

void CNotifyDlg::OnTick() {
    fade_.Tick();
    Apply();
}

void CNotifyDlg::Apply() {
    // Maps 0 to 255 onto 0 to 1, so 204 gives 0.8. It is set before the window is shown, which
    // then appears with the right opacity.
    setWindowOpacity(fade_.Opacity() / 255.0);
    if (fade_.Visible() != isVisible()) {
        setVisible(fade_.Visible());
    }
    // A period of 0 means nothing is left to animate. A timer already running at the right period
    // is left alone, since start() would begin its interval anew at each mouse enter or leave.
    const int period = fade_.TimerPeriod();
    if (period == 0) {
        timer_.stop();
    } else if (!timer_.isActive() || timer_.interval() != period) {
        timer_.start(period);
    }
}

void CNotifyDlg::UpdateMask() {
    // Without a skin the shape of an earlier one must not remain.
    if (skin_.isNull()) {
        clearMask();
        return;
    }
    setMask(skin_.createMaskFromColor(transparentColour_, Qt::MaskInColor));
}

}  // namespace kivora
