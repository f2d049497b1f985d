// Finding, asking to close and ending the target application's processes,
// and the close-application operation the tasks call.
//
// The application is the program at its executable path: a process is the
// application when it runs that very file (ProcessList::FindByProgram: the
// real paths compared, a script through its interpreter), and only the
// user's own processes are looked at, so a program of the same name in
// another folder or of another user is never touched. A bare file name (an
// event action's FILENAME) names that file in the application folder.
// Asking to close sends SIGTERM; forcing sends SIGKILL.
//
// Threads: any; the functions keep no state between calls except the
// count-down timing, which tests shorten before they run.
#pragma once

#include <chrono>
#include <string>

namespace kivora {

class CProcessControl {
  public:
    // `path`, or a bare file name taken in the application folder.
    static std::string ProgramPath(const std::string& path);

    static bool IsApplicationRunning(const std::string& exePath);
    // True when the application is not running or has been ended; false when
    // the close-application dialog was cancelled. Blocks for the count-down.
    static bool CloseApplication(const std::string& displayName, const std::string& exePath);
    // Asks every process of the application to close (or ends it with
    // `force`); true only when none was running at the start.
    static bool CloseProcesses(const std::string& exePath, bool force);

    // The count-down: `seconds` ticks of `period` (60 of one second normally).
    static void SetCountdownTiming(int seconds, std::chrono::milliseconds period);
    static int CountdownSeconds();
    static std::chrono::milliseconds CountdownPeriod();
};

}  // namespace kivora
