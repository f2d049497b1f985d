// The running processes of the calling user, the ones among them that run a
// given program, and the two ways of ending one: the polite request (SIGTERM,
// standing in for a window's close message) and the forced end (SIGKILL).
//
// A process runs a program when the real path of /proc/PID/exe (without the
// " (deleted)" mark the kernel adds when the file was replaced) equals the
// program's real path. A program that is a script (its file begins with
// "#!") runs in its interpreter: a process runs it when its executable is
// that interpreter (for "#!/usr/bin/env NAME", NAME found on PATH) and its
// first argument that is not an option names the script, resolved against
// the process's working folder. Only processes owned by the calling user are
// looked at; other users' processes, kernel threads and zombies never.
//
// Threads: any.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kivora {

struct ProcessEntry {
    pid_t pid = 0;
    std::string exePath;  // the real path of the executable
};

class ProcessList {
  public:
    // The calling user's processes whose executable can be read.
    static std::vector<ProcessEntry> Snapshot();
    // The calling user's processes that run `program` (see above); none when
    // `program` does not exist.
    static std::vector<ProcessEntry> FindByProgram(const std::string& program);
    // The id of this process.
    static pid_t CurrentPid();

    // True when the signal was delivered.
    static bool AskToClose(pid_t pid);
    static bool ForceEnd(pid_t pid);
};

}  // namespace kivora
