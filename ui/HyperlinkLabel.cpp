#include "ui/HyperlinkLabel.h"

#include <QMouseEvent>

#include "core/Settings.h"
#include "platform/ProcessLauncher.h"

namespace kivora {
namespace {

QColor ToQColor(Colour colour) {
    return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

}  // namespace

CHyperlinkLabel::CHyperlinkLabel(int id, bool openOnClick, QWidget* parent)
    : QLabel(parent),
      id_(id),
      openOnClick_(openOnClick),
      linkColour_(ToQColor(CSettings::Instance().LinkColorLink())),
      hoverColour_(ToQColor(CSettings::Instance().LinkColorHover())) {
    setTextFormat(Qt::PlainText);
    Refresh();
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
    if (openOnClick_ && !target_.empty()) {
        Open();
    } else {
        emit clicked(id_);
    }
}

void CHyperlinkLabel::Open() const {
    if (CSettings::LooksLikeWebAddress(target_)) {
        ProcessLauncher::Open(target_);
    } else {
        ProcessLauncher::Start(target_, {}, false);
    }
}

}  // namespace kivora
