// An information message with an OK button.
//
// Threads: the GUI thread.
#pragma once

#include "core/DialogService.h"
#include "ui/MessageDlg.h"

namespace kivora {

class CInformationDlg : public CMessageDlg {
    Q_OBJECT

  public:
    explicit CInformationDlg(const MessageText& text, QWidget* parent = nullptr);
};

}  // namespace kivora
