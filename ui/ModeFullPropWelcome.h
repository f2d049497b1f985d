// The welcome page: the watermark, a bold title and the explanation.
//
// Threads: the GUI thread.
#pragma once

#include "ui/ModeFullPage.h"

namespace kivora {

class CModeFullPropWelcome : public CModeFullPage {
    Q_OBJECT

  public:
    CModeFullPropWelcome(CModeFullSheet& sheet, const QPixmap& watermark);

    void Activate() override;

  private:
    QLabel* explanation_;
};

}  // namespace kivora
