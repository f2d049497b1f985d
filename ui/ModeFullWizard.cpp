/*
 * Turns a QWizard into a plain frame: two custom buttons stand in for Next and Finish, and Cancel,
 * Esc and a window close all end in onCancel_.
 */
#include "ui/ModeFullWizard.h"

#include <QCloseEvent>
#include <QPushButton>

#include <utility>

namespace kivora {

CModeFullWizard::CModeFullWizard(QWidget* parent) : QWizard(parent) {
    setWizardStyle(QWizard::ModernStyle);
    setOptions(QWizard::HaveCustomButton1 | QWizard::HaveCustomButton2 |
               QWizard::NoBackButtonOnStartPage | QWizard::NoBackButtonOnLastPage |
               QWizard::NoDefaultButton | QWizard::IndependentPages);
    setButtonLayout(
        {QWizard::Stretch, QWizard::CustomButton1, QWizard::CustomButton2, QWizard::CancelButton});
    // A window of its own: minimise kept, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    NextButton()->setObjectName("next");
    FinishButton()->setObjectName("finish");
    CancelButton()->setObjectName("cancel");
}

QPushButton* CModeFullWizard::NextButton() const {
    return qobject_cast<QPushButton*>(button(QWizard::CustomButton1));
}

QPushButton* CModeFullWizard::FinishButton() const {
    return qobject_cast<QPushButton*>(button(QWizard::CustomButton2));
}

QPushButton* CModeFullWizard::CancelButton() const {
    return qobject_cast<QPushButton*>(button(QWizard::CancelButton));
}

// QWizard's Cancel button and QDialog's Esc both arrive here. The base is not called, so the
// dialog is neither hidden nor given a result.
void CModeFullWizard::reject() {
    if (onCancel_) {
        onCancel_();
    }
}

void CModeFullWizard::closeEvent(QCloseEvent* event) {
    // The base handler is left out on purpose: QDialog's would call reject(), and onCancel_ would
    // run twice.
    event->ignore();
    if (onCancel_) {
        onCancel_();
    }
}

void CModeFullWizard::paintEvent(QPaintEvent* event) {
    QWizard::paintEvent(event);
    if (onFirstPaint_) {
        // The member is emptied before the call, so a repaint from inside the callback cannot run
        // it again.
        std::exchange(onFirstPaint_, nullptr)();
    }
}

}  // namespace kivora
