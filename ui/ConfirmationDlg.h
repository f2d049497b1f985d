// The yes/no question: Yes, No, or closed without a choice (the window's
// close button or Esc), which the callers tell apart.
//
// Threads: the GUI thread.
#pragma once

#include "core/DialogService.h"
#include "ui/MessageDlg.h"

namespace kivora {

class CConfirmationDlg : public CMessageDlg {
    Q_OBJECT

  public:
    explicit CConfirmationDlg(const ConfirmationText& text, QWidget* parent = nullptr);

    // After the dialog has ended; kClosed until a button was pressed.
    Confirmation Answer() const { return answer_; }

  private:
    void Choose(Confirmation answer);

    Confirmation answer_ = Confirmation::kClosed;
};

}  // namespace kivora
