// The download page: item and total progress of the download.
//
// Threads: the GUI thread.
#pragma once

#include "ui/ModeFullProgressPage.h"

namespace kivora {

class CModeFullPropDownload : public CModeFullProgressPage {
    Q_OBJECT

  public:
    explicit CModeFullPropDownload(CModeFullSheet& sheet);
};

}  // namespace kivora
