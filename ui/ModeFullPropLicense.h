// The agreement page: the description's LICENSE text and two choices. It
// opens with "do not accept" chosen and focused and every button disabled;
// accepting enables Next, not accepting disables it again.
//
// Threads: the GUI thread.
#pragma once

#include "ui/ModeFullPage.h"

class QRadioButton;

namespace kivora {

class CEditLicense;

class CModeFullPropLicense : public CModeFullPage {
    Q_OBJECT

  public:
    explicit CModeFullPropLicense(CModeFullSheet& sheet);

    void Activate() override;

  private:
    CEditLicense* text_;
    QRadioButton* agree_;
    QRadioButton* notAgree_;
};

}  // namespace kivora
