#include "core/HeadlessDialogService.h"

#include <cstdio>
#include <thread>

#include "core/CountdownLogic.h"

namespace kivora {

void HeadlessDialogService::ShowError(const ErrorDialogText& text) {
    std::fprintf(stderr, "%s\n%s\n\n%s\n\n%s\n", text.caption.c_str(), text.heading.c_str(),
                 text.explanation.c_str(), text.more.c_str());
}

void HeadlessDialogService::ShowWarning(const MessageText& text) {
    std::fprintf(stderr, "%s\n%s\n\n%s\n", text.caption.c_str(), text.heading.c_str(),
                 text.text.c_str());
}

void HeadlessDialogService::ShowInformation(const MessageText& text) {
    std::fprintf(stderr, "%s\n%s\n\n%s\n", text.caption.c_str(), text.heading.c_str(),
                 text.text.c_str());
}

Confirmation HeadlessDialogService::AskConfirmation(const ConfirmationText&) {
    return Confirmation::kYes;
}

// Without a window the count-down still polls and forces the end; shared by
// every service that has no window of its own for it.
bool DialogService::RunCloseApplicationCountdown(CountdownLogic& countdown) {
    countdown.Start();
    for (;;) {
        std::this_thread::sleep_for(countdown.Period());
        if (countdown.Tick()) {
            return true;
        }
    }
}

bool HeadlessDialogService::AskCredentials(const std::string&, Credentials&) {
    return false;
}

}  // namespace kivora
