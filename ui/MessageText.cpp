/*
 * Strips a text edit down to a passive label that can still scroll, and measures its text for the
 * dialog's layout, which asks HeightFor() before it sets the geometry.
 */
#include "ui/MessageText.h"

#include <QScrollBar>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace kivora {

CMessageText::CMessageText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::ArrowCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
    setPalette(colours);
}

void CMessageText::SetText(const QString& text) {
    setPlainText(text);
}

int CMessageText::HeightFor(int width) const {
    // Measures on a copy, so the document on display keeps its own layout width. Font, wrapping
    // and margin are set to match the control, or lines would break elsewhere.
    std::unique_ptr<QTextDocument> measure(document()->clone());
    measure->setDefaultFont(font());
    measure->setDefaultTextOption(document()->defaultTextOption());
    measure->setDocumentMargin(0);
    measure->setTextWidth(width);
    // Rounded up, since losing a fraction would cut the last line: 51.2 becomes 52.
    return static_cast<int>(std::ceil(measure->size().height()));
}

bool CMessageText::Scrolls() const {
    return verticalScrollBar()->maximum() > 0;
}

}  // namespace kivora
