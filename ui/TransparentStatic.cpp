/*
 * Paints its text left-aligned and vertically centred, and works out the elided lines afresh on
 * each paint, so a new width needs no stored state.
 */
#include "ui/TransparentStatic.h"

#include <QPainter>
#include <QStringList>

namespace kivora {

CTransparentStatic::CTransparentStatic(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CTransparentStatic::SetText(const QString& text) {
    text_ = text;
    update();
}

QString CTransparentStatic::ShownText() const {
    // Each line is measured alone, so a long first line does not shorten the second.
    QStringList lines = text_.split(u'\n');
    for (QString& line : lines) {
        line = fontMetrics().elidedText(line, Qt::ElideRight, width());
    }
    return lines.join(u'\n');
}

void CTransparentStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

}  // namespace kivora
