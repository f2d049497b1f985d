// The dialog service without a window: texts go to standard error and every
// question is answered as the hidden mode answers it (yes).
#pragma once

#include "core/DialogService.h"

namespace kivora {

class HeadlessDialogService : public DialogService {
  public:
    void ShowError(const ErrorDialogText& text) override;
    void ShowWarning(const std::string& caption, const std::string& text) override;
    void ShowInformation(const std::string& caption, const std::string& text) override;
    bool AskConfirmation(const std::string& caption, const std::string& text) override;
    // Nobody can answer: cancelled.
    bool AskCredentials(const std::string& caption, Credentials& credentials) override;
};

}  // namespace kivora
