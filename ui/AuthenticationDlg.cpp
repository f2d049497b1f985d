/*
 * Builds a login form on top of CMessageDlg and hands back what was entered as a Credentials
 * value. The constructor fills the fields, puts them in one container as the dialog's middle part,
 * then adds the buttons and lays everything out. Entered() reads the widgets directly, so it
 * reflects their state at the moment of the call.
 */
#include "ui/AuthenticationDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/UserInfo.h"
#include "ui/Artwork.h"
#include "ui/SettingsIcon.h"
#include "ui/UiText.h"

namespace kivora {
namespace {

constexpr int kRowSpacing = 6;

}  // namespace

CAuthenticationDlg::CAuthenticationDlg(const std::string& caption, const Credentials& suggested,
                                       QWidget* parent)
    : CMessageDlg(Artwork::kAuthenticationBanner, QString::fromStdString(caption),
                  UiText::Get(IDS_AUTHENTICATION_TITLE),
                  UiText::Get(IDS_AUTHENTICATION_EXPLANATION), parent),
      userName_(new QLineEdit),
      password_(new QLineEdit),
      save_(new QCheckBox(UiText::Get(IDS_AUTHENTICATION_SAVECREDENTIALS))) {
    setWindowIcon(CSettingsIcon::Icon());
    // Only the name has a fallback; an empty suggested password leaves its field empty.
    const std::string name =
        suggested.userName.empty() ? UserInfo::LoginName() : suggested.userName;
    userName_->setObjectName("userName");
    userName_->setText(QString::fromStdString(name));
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    password_->setText(QString::fromStdString(suggested.password));
    save_->setObjectName("save");
    save_->setChecked(false);

    auto* fields = new QWidget(this);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(kRowSpacing);
    grid->addWidget(new QLabel(UiText::Get(IDS_AUTHENTICATION_USERNAME)), 0, 0);
    grid->addWidget(userName_, 0, 1);
    grid->addWidget(new QLabel(UiText::Get(IDS_AUTHENTICATION_PASSWORD)), 1, 0);
    grid->addWidget(password_, 1, 1);
    grid->addWidget(save_, 2, 1);
    grid->setColumnStretch(1, 1);
    // The height comes from the container's size hint, so this has to follow the last row added to
    // the grid.
    SetMiddle(fields, fields->sizeHint().height());

    AddOkButton(UiText::Get(IDS_GENERAL_OK));
    QPushButton* cancel = AddButton(UiText::Get(IDS_GENERAL_CANCEL), "cancel");
    // Keeps Return from choosing Cancel merely because that button has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Relayout();
}

Credentials CAuthenticationDlg::Entered() const {
    return Credentials{userName_->text().toStdString(), password_->text().toStdString(),
                       save_->isChecked()};
}

void CAuthenticationDlg::showEvent(QShowEvent* event) {
    // The base class's handler runs first, so the focus set here is the one that stays.
    CMessageDlg::showEvent(event);
    (userName_->text().isEmpty() ? userName_ : password_)->setFocus();
}

}  // namespace kivora
