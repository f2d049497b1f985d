/*
 * Shows the opening page of the wizard. The title is set once in the constructor, while Activate
 * fills in the explanation with the application's name each time the page is started.
 */
#include "ui/ModeFullPropWelcome.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kivora {

CModeFullPropWelcome::CModeFullPropWelcome(CModeFullSheet& sheet, const QPixmap& watermark)
    : CModeFullPage(sheet, 0) {
    setPixmap(QWizard::WatermarkPixmap, watermark);
    QLabel* title = AddHeading("title");
    title->setText(Text(IDS_FULL_WELCOME_TITLE));
    explanation_ = AddLabel("explanation");
    Layout()->addStretch();
}

void CModeFullPropWelcome::Activate() {
    explanation_->setText(Text(IDS_FULL_WELCOME_EXPLANATION, {App()}));
}

}  // namespace kivora
