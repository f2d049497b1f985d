/*
 * Sets up a plain-text view that cannot be edited and stays black on white whatever the desktop's
 * palette.
 */
#include "ui/EditLicense.h"

namespace kivora {

CEditLicense::CEditLicense(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette colours = palette();
    // Covering all three groups keeps the ground white when the window is inactive or the control
    // disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::white);
        colours.setColor(group, QPalette::Window, Qt::white);
    }
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

}  // namespace kivora
