// The error dialog: caption, heading, explanation, OK, and a More button
// that unfolds the more text below the buttons (disabled when there is
// none). Folding it again restores the original size exactly.
//
// Threads: the GUI thread.
#pragma once

#include "core/DialogService.h"
#include "ui/MessageDlg.h"
#include "ui/MoreToggle.h"

namespace kivora {

class CErrorDlg : public CMessageDlg {
    Q_OBJECT

  public:
    explicit CErrorDlg(const ErrorDialogText& text, QWidget* parent = nullptr);

    bool Expanded() const { return more_.Expanded(); }

  protected:
    void Relayout() override;

  private:
    void ToggleMore();

    CMoreToggle more_;
    QPushButton* moreButton_;
    QFrame* moreLine_;
    CMessageText* moreText_;
};

}  // namespace kivora
