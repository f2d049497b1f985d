/*
 * Draws a pixmap from the top left corner of a widget fixed to its size; mouse events pass through
 * to what lies beneath.
 */
#include "ui/TransparentBitmap.h"

#include <QPainter>

namespace kivora {

CTransparentBitmap::CTransparentBitmap(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CTransparentBitmap::SetBitmap(const QPixmap& bitmap) {
    bitmap_ = bitmap;
    setFixedSize(bitmap.size());
    update();
}

void CTransparentBitmap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, bitmap_);
}

}  // namespace kivora
