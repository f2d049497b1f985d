/*
 * Paints an icon into the whole of a widget fixed to the caller's size; mouse events pass through
 * to what lies beneath.
 */
#include "ui/TransparentIcon.h"

#include <QPainter>

namespace kivora {

CTransparentIcon::CTransparentIcon(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CTransparentIcon::SetIcon(const QIcon& icon, const QSize& size) {
    icon_ = icon;
    setFixedSize(size);
    update();
}

void CTransparentIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    icon_.paint(&painter, rect());
}

}  // namespace kivora
