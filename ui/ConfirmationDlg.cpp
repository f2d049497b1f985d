#include "ui/ConfirmationDlg.h"

#include <QPushButton>

#include "ui/Artwork.h"

namespace kivora {

CConfirmationDlg::CConfirmationDlg(const ConfirmationText& text, QWidget* parent)
    : CMessageDlg(Artwork::kConfirmationBanner, QString::fromStdString(text.caption),
                  QString::fromStdString(text.heading), QString::fromStdString(text.text), parent) {
    QPushButton* yes = AddButton(QString::fromStdString(text.yesText), "yes");
    QPushButton* no = AddButton(QString::fromStdString(text.noText), "no");
    // The focused button answers Return in a dialog, so the default one
    // starts with the focus too.
    QPushButton* preferred = text.noIsDefault ? no : yes;
    preferred->setDefault(true);
    preferred->setFocus();
    connect(yes, &QPushButton::clicked, this, [this] { Choose(Confirmation::kYes); });
    connect(no, &QPushButton::clicked, this, [this] { Choose(Confirmation::kNo); });
    Relayout();
}

void CConfirmationDlg::Choose(Confirmation answer) {
    answer_ = answer;
    accept();
}

}  // namespace kivora
