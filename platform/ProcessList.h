// A snapshot of the running processes from /proc, and the two ways of ending
// one: the polite request (SIGTERM, standing in for a window's close message)
// and the forced end (SIGKILL).
//
// A process's executable name is the base name of /proc/PID/exe (without the
// " (deleted)" mark the kernel adds when the file was replaced). Processes
// whose executable cannot be read (other users' processes, kernel threads,
// zombies) are not listed.
//
// Threads: any.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kivora {

struct ProcessEntry {
    pid_t pid = 0;
    std::string exeName;
};

class ProcessList {
  public:
    static std::vector<ProcessEntry> Snapshot();
    // The processes whose executable name equals `exeName` without regard to
    // case.
    static std::vector<ProcessEntry> FindByName(const std::string& exeName);
    // The id of this process.
    static pid_t CurrentPid();

    // True when the signal was delivered.
    static bool AskToClose(pid_t pid);
    static bool ForceEnd(pid_t pid);
};

}  // namespace kivora
