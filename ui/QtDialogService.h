// The windowed dialog service: each call runs its dialog modally on the GUI
// thread while the calling thread (start-up, engine or task) waits; the GUI
// loop goes on meanwhile, so the mode windows keep updating. When no GUI can
// serve the call (the run's GUI has ended), the headless service answers.
//
// Threads: any; the dialogs themselves live on the GUI thread.
#pragma once

#include "core/DialogService.h"

class QDialog;

namespace kivora {

class QtDialogService : public DialogService {
  public:
    void ShowError(const ErrorDialogText& text) override;
    void ShowWarning(const MessageText& text) override;
    void ShowInformation(const MessageText& text) override;
    Confirmation AskConfirmation(const ConfirmationText& text) override;
    bool AskCredentials(const std::string& caption, Credentials& credentials) override;
    bool RunCloseApplicationCountdown(CountdownLogic& countdown) override;

    // Runs `dialog` modally (GUI thread). Tests of the whole program set
    // KIVORA_TEST_AUTOCLOSE_DIALOGS_MS: that many milliseconds after the
    // dialog is on screen and the modal window in front, its class and texts
    // go to standard error and its default button is pressed; with KIVORA_TEST_DIALOG_SHOTS naming
    // a folder, a picture of it goes there first. Without the variables nothing of that happens.
    static int RunModal(QDialog& dialog);
};

}  // namespace kivora
