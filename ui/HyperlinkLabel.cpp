/*
 * Turns a QLabel into a link that answers to mouse and keyboard. Refresh() derives colour, cursor
 * and focus policy from the target, the hover state and the stored colours, so whatever changes
 * one of these has to call it. A left click or an activating key ends in Activate(), which either
 * opens the target or leaves it to the owner through clicked(). The free functions at the top
 * supply the colour arithmetic behind the starting link colour.
 */
#include "ui/HyperlinkLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

#include "core/Settings.h"
#include "platform/ProcessLauncher.h"

namespace kivora {
namespace {

// The blue of links on the common desktops' light themes.
constexpr QColor kLinkBlue{26, 95, 180};

QColor ToQColor(Colour colour) {
    // Red sits in the lowest byte: 0xB45F1A becomes red 0x1A = 26, green 0x5F = 95, blue 0xB4 =
    // 180.
    return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

double Linear(int component) {
    const double c = component / 255.0;
    // Undoes the sRGB curve, since luminance has to be summed from linear light: 0 stays 0 and 255
    // becomes 1.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * Linear(colour.red()) + 0.7152 * Linear(colour.green()) +
           0.0722 * Linear(colour.blue());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
    const auto mix = [share](int a, int b) {
        // A share of 0 gives the first colour and 1 the second. Rounded to nearest: from 26 to 255
        // at 0.5 is 140.5, so 141.
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

QColor StartingLinkColour() {
    const CSettings& settings = CSettings::Instance();
    // A colour given in the settings is used as it is, without the contrast search.
    if (settings.LinkColorLinkGiven()) {
        return ToQColor(settings.LinkColorLink());
    }
    return CHyperlinkLabel::ReadableLinkColour(QApplication::palette().color(QPalette::Window));
}

}  // namespace

CHyperlinkLabel::CHyperlinkLabel(int id, bool openOnClick, QWidget* parent)
    : QLabel(parent),
      id_(id),
      openOnClick_(openOnClick),
      linkColour_(StartingLinkColour()),
      hoverColour_(ToQColor(CSettings::Instance().LinkColorHover())) {
    // Markup characters in the text are shown literally instead of being interpreted.
    setTextFormat(Qt::PlainText);
    Refresh();
}

double CHyperlinkLabel::Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Taking the larger luminance on top makes the order of the arguments irrelevant. Equal
    // colours give 1, black and white 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor CHyperlinkLabel::ReadableLinkColour(const QColor& background) {
    // Towards black on a light ground, towards white on a dark one; black
    // or white at the end always reach the contrast.
    const QColor end = Luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    constexpr int kSteps = 20;
    // Step 0 tries the plain blue, and each further step moves 5% towards the end colour, so the
    // first match is the one nearest to the blue.
    for (int step = 0; step <= kSteps; ++step) {
        const QColor colour = Mix(kLinkBlue, end, static_cast<double>(step) / kSteps);
        if (Contrast(colour, background) >= kMinimumContrast) {
            return colour;
        }
    }
    return end;
}

void CHyperlinkLabel::SetText(const QString& text) {
    setText(text);
    if (autoSize_) {
        adjustSize();
    }
}

void CHyperlinkLabel::SetTarget(const std::string& target) {
    target_ = target;
    Refresh();
}

void CHyperlinkLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_) {
        adjustSize();
    }
}

void CHyperlinkLabel::SetLinkColour(const QColor& colour) {
    linkColour_ = colour;
    Refresh();
}

void CHyperlinkLabel::SetHoverColour(const QColor& colour) {
    hoverColour_ = colour;
    Refresh();
}

QColor CHyperlinkLabel::CurrentColour() const {
    // Without a target the label looks like ordinary text, even under the mouse.
    if (target_.empty()) {
        return normalColour_;
    }
    return hovering_ ? hoverColour_ : linkColour_;
}

void CHyperlinkLabel::Refresh() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, CurrentColour());
    setPalette(colours);
    setCursor(target_.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // A label without a target is also left out of the Tab order.
    setFocusPolicy(target_.empty() ? Qt::NoFocus : Qt::StrongFocus);
}

void CHyperlinkLabel::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    Refresh();
    QLabel::enterEvent(event);
}

void CHyperlinkLabel::leaveEvent(QEvent* event) {
    hovering_ = false;
    Refresh();
    QLabel::leaveEvent(event);
}

void CHyperlinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Acts on the press itself, not on the release.
    Activate();
}

void CHyperlinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the numeric pad carries the keypad modifier, so that one is ignored; Ctrl+Return,
    // for example, goes on to QLabel.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!target_.empty() && plain &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Taken here, so Return does not press the window's default button.
        event->accept();
        Activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CHyperlinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void CHyperlinkLabel::Activate() {
    // With an empty target a mouse click still emits clicked(), even when openOnClick_ is set; the
    // keyboard handler does not get here without a target.
    if (openOnClick_ && !target_.empty()) {
        Open();
    } else {
        emit clicked(id_);
    }
}

void CHyperlinkLabel::Open() const {
    // Whatever does not look like a web address is started as a program with no arguments.
    if (CSettings::LooksLikeWebAddress(target_)) {
        ProcessLauncher::Open(target_);
    } else {
        ProcessLauncher::Start(target_, {}, false);
    }
}

}  // namespace kivora
