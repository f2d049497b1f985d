/*
 * Closes an application in two goes: Start() calls CloseProcesses with false, and EndNow() calls
 * it with true. In between, Tick() checks whether the application still runs and counts down. A
 * true result from Tick() means that the count-down is over.
 */
#include "install/CloseApplicationCountdown.h"

#include "install/ProcessControl.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"

namespace kivora {
CCloseApplicationCountdown::CCloseApplicationCountdown(std::string name, std::string path,
                                                       int seconds,
                                                       std::chrono::milliseconds period)
    : name_(name.empty() ? CLanguage::Instance().GetText(IDS_CLOSEAPPLICATION_APPLICATION)
                         : std::move(name)),
      path_(std::move(path)),
      total_(seconds),
      remaining_(seconds),
      period_(period) {}

std::string CCloseApplicationCountdown::Title() const {
    return CTextFormat::Text(IDS_CLOSEAPPLICATION_TITLE, {name_});
}

std::string CCloseApplicationCountdown::Explanation() const {
    return CTextFormat::Text(IDS_CLOSEAPPLICATION_EXPLANATION, {name_, remaining_, name_});
}

void CCloseApplicationCountdown::Start() {
    CProcessControl::CloseProcesses(path_, false);
}

bool CCloseApplicationCountdown::Tick() {
    if (!CProcessControl::IsApplicationRunning(path_)) {
        return true;
    }
    // With 3 seconds, the first two ticks leave 2 and 1 remaining with progress 1 and 2; the third
    // reaches 0 and calls EndNow(), and progress stays at 2.
    if (--remaining_ < 1) {
        EndNow();
        return true;
    }
    ++progress_;
    return false;
}

void CCloseApplicationCountdown::EndNow() {
    CProcessControl::CloseProcesses(path_, true);
}

}  // namespace kivora
