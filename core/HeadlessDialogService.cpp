#include "core/HeadlessDialogService.h"

#include <cstdio>
#include <thread>

#include "core/CountdownLogic.h"

namespace kivora {

void HeadlessDialogService::ShowError(const ErrorDialogText& text) {
    std::fprintf(stderr, "%s\n%s\n\n%s\n\n%s\n", text.caption.c_str(), text.heading.c_str(),
                 text.explanation.c_str(), text.more.c_str());
}

void HeadlessDialogService::ShowWarning(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
}

void HeadlessDialogService::ShowInformation(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
}

bool HeadlessDialogService::AskConfirmation(const std::string&, const std::string&) {
    return true;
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
