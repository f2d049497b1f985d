// The proxy's login prompt: the authentication banner with its heading, the
// explanation, the user name, the masked password and "Save credentials"
// (unticked). The user name starts as suggested (the login in use), else as
// the login name of the user running the program; with a name filled in,
// the focus starts in the password.
//
// Threads: the GUI thread.
#pragma once

#include "core/DialogService.h"
#include "ui/MessageDlg.h"

class QCheckBox;
class QLineEdit;

namespace kivora {

class CAuthenticationDlg : public CMessageDlg {
    Q_OBJECT

  public:
    CAuthenticationDlg(const std::string& caption, const Credentials& suggested,
                       QWidget* parent = nullptr);

    // What was typed and ticked.
    Credentials Entered() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* userName_;
    QLineEdit* password_;
    QCheckBox* save_;
};

}  // namespace kivora
