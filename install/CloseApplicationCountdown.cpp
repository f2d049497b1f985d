#include "install/CloseApplicationCountdown.h"

#include "install/ProcessControl.h"
#include "lang/Language.h"

namespace kivora {
namespace {

std::string Text(int id, const char* english) {
    std::string text = CLanguage::Instance().GetText(id);
    return text.empty() ? english : text;
}

// Fills "%s" and "%d" in order with the given texts.
std::string Fill(std::string text, std::initializer_list<std::string> values) {
    size_t pos = 0;
    for (const std::string& value : values) {
        size_t s = text.find("%s", pos);
        size_t d = text.find("%d", pos);
        size_t at = std::min(s, d);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, value);
        pos = at + value.size();
    }
    return text;
}

}  // namespace

CCloseApplicationCountdown::CCloseApplicationCountdown(std::string name, std::string path,
                                                       int seconds,
                                                       std::chrono::milliseconds period)
    : name_(name.empty() ? Text(10174, "application") : std::move(name)),
      path_(std::move(path)),
      total_(seconds),
      remaining_(seconds),
      period_(period) {}

std::string CCloseApplicationCountdown::Title() const {
    return Fill(Text(10170, "Close %s"), {name_});
}

std::string CCloseApplicationCountdown::Explanation() const {
    return Fill(
        Text(10171,
             "kivoraupdater can't end %s at this time because it is waiting for a response from "
             "you.\n\nkivoraupdater will force the application to close in %d seconds.\n\nIf you "
             "choose to end %s immediately, you will lose any unsaved data. To end the application "
             "now, press End Now."),
        {name_, std::to_string(remaining_), name_});
}

void CCloseApplicationCountdown::Start() {
    CProcessControl::CloseProcessesByName(CProcessControl::ExecutableName(path_), false);
}

bool CCloseApplicationCountdown::Tick() {
    if (!CProcessControl::IsApplicationRunning(path_)) {
        return true;
    }
    if (--remaining_ < 1) {
        EndNow();
        return true;
    }
    ++progress_;
    return false;
}

void CCloseApplicationCountdown::EndNow() {
    CProcessControl::CloseProcessesByName(CProcessControl::ExecutableName(path_), true);
}

}  // namespace kivora
