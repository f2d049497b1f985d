#include "core/HeadlessDialogService.h"

#include <cstdio>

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

bool HeadlessDialogService::AskCredentials(const std::string&, Credentials&) {
    return false;
}

}  // namespace kivora
