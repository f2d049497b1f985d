/*
 * Shows the licence text and ties the sheet's Next button to the user's choice. Activate fills the
 * texts and goes back to "not agree"; after that the two toggled handlers alone switch Next on and
 * off.
 */
#include "ui/ModeFullPropLicense.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "description/UpdateFile.h"
#include "ui/EditLicense.h"
#include "ui/ModeFullSheet.h"

namespace kivora {

CModeFullPropLicense::CModeFullPropLicense(CModeFullSheet& sheet)
    : CModeFullPage(sheet, 3),
      text_(new CEditLicense(this)),
      agree_(new QRadioButton(this)),
      notAgree_(new QRadioButton(this)) {
    setTitle(Text(IDS_FULL_LICENSE_TITLE));
    setSubTitle(Text(IDS_FULL_LICENSE_SUBTITLE));
    text_->setObjectName("license");
    agree_->setObjectName("agree");
    notAgree_->setObjectName("notAgree");
    Layout()->addWidget(text_, 1);
    Layout()->addWidget(agree_);
    Layout()->addWidget(notAgree_);
    // The two buttons share a parent, so choosing one switches the other off. Each handler skips
    // the "off" signal, which leaves one change of Next for each choice.
    connect(agree_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            Sheet().SetButtons(CModeFullSheet::Buttons::kNext);
        }
    });
    connect(notAgree_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            Sheet().SetButtons(CModeFullSheet::Buttons::kNone);
        }
    });
}

void CModeFullPropLicense::Activate() {
    agree_->setText(Text(IDS_FULL_LICENSE_AGREE));
    notAgree_->setText(Text(IDS_FULL_LICENSE_NOTAGREE));
    text_->setPlainText(QString::fromStdString(CUpdateFile::Instance().agreementText));
    notAgree_->setChecked(true);
    notAgree_->setFocus();
    // Needed besides the handler: when "not agree" is checked already, setChecked sends no signal.
    Sheet().SetButtons(CModeFullSheet::Buttons::kNone);
}

}  // namespace kivora
