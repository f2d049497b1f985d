// Finding, asking to close and ending the target application's processes,
// and the close-application operation the tasks call.
//
// The application is known by the file-name part of its executable path,
// compared without regard to case with each running process's executable
// name. Asking to close sends SIGTERM; forcing sends SIGKILL.
//
// Threads: any; the functions keep no state between calls except the
// count-down timing, which tests shorten before they run.
#pragma once

#include <chrono>
#include <string>

namespace kivora {

class CProcessControl {
  public:
    static std::string ExecutableName(const std::string& path);

    static bool IsApplicationRunning(const std::string& exePath);
    // True when the application is not running or has been ended; false when
    // the close-application dialog was cancelled. Blocks for the count-down.
    static bool CloseApplication(const std::string& displayName, const std::string& exePath);
    // Asks every matching process to close (or ends it with `force`); true
    // only when none was running at the start.
    static bool CloseProcessesByName(const std::string& exeName, bool force);

    // The count-down: `seconds` ticks of `period` (60 of one second normally).
    static void SetCountdownTiming(int seconds, std::chrono::milliseconds period);
};

}  // namespace kivora
