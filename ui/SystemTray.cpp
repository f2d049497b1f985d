/*
 * Drives one QSystemTrayIcon, cutting its texts to length and animating its picture with two
 * timers. One timer repeats NextFrame; the other fires once to call StopAnimation. SetIcon
 * remembers the fixed icon in shownIcon_, while frames go straight to icon_ and leave that memory
 * alone, so the fixed icon can be put back. SetIconList has to come before Animate, which does
 * nothing without frames.
 */
#include "ui/SystemTray.h"

#include <QMenu>

namespace kivora {
namespace {

QStringList& BalloonJournal() {
    static QStringList balloons;
    return balloons;
}

// Kind 1 and unknown kinds both give the information icon.
QSystemTrayIcon::MessageIcon BalloonIcon(int kind) {
    switch (kind) {
        case 2:
            return QSystemTrayIcon::Warning;
        case 3:
            return QSystemTrayIcon::Critical;
        default:
            return QSystemTrayIcon::Information;
    }
}

}  // namespace

CSystemTray::CSystemTray(QObject* parent) : QObject(parent) {
    connect(&animation_, &QTimer::timeout, this, &CSystemTray::NextFrame);
    animationEnd_.setSingleShot(true);
    connect(&animationEnd_, &QTimer::timeout, this, &CSystemTray::StopAnimation);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) {
            emit DoubleClicked();
        }
    });
}

CSystemTray::~CSystemTray() {
    icon_.hide();
}

void CSystemTray::Create(const QIcon& icon, const QString& tooltip) {
    SetIcon(icon);
    SetTooltip(tooltip);
    icon_.show();
}

QString CSystemTray::Cut(const QString& text, int limit) {
    if (text.size() <= limit) {
        return text;
    }
    // With a limit of 63, a high surrogate at index 62 would lose its other half, so the cut moves
    // to 62.
    int end = limit;
    if (end > 0 && text[end - 1].isHighSurrogate()) {
        --end;
    }
    return text.left(end);
}

void CSystemTray::SetTooltip(const QString& text) {
    icon_.setToolTip(Cut(text, kTooltipLength));
}

QString CSystemTray::Tooltip() const {
    return icon_.toolTip();
}

void CSystemTray::ShowBalloon(const QString& text, const QString& title, int kind,
                              int timeoutSeconds) {
    // A balloon belongs to its icon: a hidden icon shows none.
    if (!icon_.isVisible()) {
        return;
    }
    // Recorded before the check for a tray host, and with the texts uncut.
    BalloonJournal() << title + "|" + text;
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        return;
    }
    icon_.showMessage(Cut(title, kBalloonTitleLength), Cut(text, kBalloonTextLength),
                      BalloonIcon(kind), timeoutSeconds * 1000);
}

const QStringList& CSystemTray::Balloons() {
    return BalloonJournal();
}

void CSystemTray::SetIcon(const QIcon& icon) {
    shownIcon_ = icon;
    icon_.setIcon(icon);
}

void CSystemTray::SetIconList(std::vector<QIcon> icons) {
    frames_ = std::move(icons);
    frame_ = 0;
}

void CSystemTray::Animate(int delayMs, int durationSeconds) {
    if (frames_.empty()) {
        return;
    }
    // A restart while running keeps the icon saved at the first start.
    if (!animation_.isActive()) {
        savedIcon_ = shownIcon_;
    }
    frame_ = 0;
    icon_.setIcon(frames_[0]);
    animation_.start(delayMs);
    if (durationSeconds >= 0) {
        animationEnd_.start(durationSeconds * 1000);
    } else {
        // Cancels the end timer of an earlier call, which would otherwise stop this endless
        // animation.
        animationEnd_.stop();
    }
}

void CSystemTray::NextFrame() {
    // The list can be replaced by an empty one while the timer runs; the remainder below would
    // then divide by zero.
    if (frames_.empty()) {
        return;
    }
    frame_ = (frame_ + 1) % frames_.size();
    icon_.setIcon(frames_[frame_]);
}

void CSystemTray::StopAnimation() {
    // Without a running animation savedIcon_ may be out of date and must not replace the current
    // icon.
    if (!animation_.isActive()) {
        return;
    }
    animation_.stop();
    animationEnd_.stop();
    icon_.setIcon(savedIcon_);
}

void CSystemTray::HideIcon() {
    icon_.hide();
}

void CSystemTray::SetMenu(QMenu* menu) {
    icon_.setContextMenu(menu);
}

}  // namespace kivora
