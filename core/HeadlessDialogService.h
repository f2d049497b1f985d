// The dialog service without a window: texts go to standard error and every
// question is answered as the hidden mode answers it (yes).
#pragma once

#include "core/DialogService.h"

namespace kivora {

class HeadlessDialogService : public DialogService {
  public:
    void ShowError(const ErrorDialogText& text) override;
    void ShowWarning(const MessageText& text) override;
    void ShowInformation(const MessageText& text) override;
    // Answered as the hidden mode answers: yes.
    Confirmation AskConfirmation(const ConfirmationText& text) override;
    // Nobody can answer: cancelled.
    bool AskCredentials(const std::string& caption, Credentials& credentials) override;
};

}  // namespace kivora
