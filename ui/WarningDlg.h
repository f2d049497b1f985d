// A warning with an OK button.
//
// Threads: the GUI thread.
#pragma once

#include "core/DialogService.h"
#include "ui/MessageDlg.h"

namespace kivora {

class CWarningDlg : public CMessageDlg {
    Q_OBJECT

  public:
    explicit CWarningDlg(const MessageText& text, QWidget* parent = nullptr);
};

}  // namespace kivora
