// Starts programs without a shell, standing in for ShellExecute.
//
// Executables are started with posix_spawn; their PARAMETERS text is split
// into arguments by quote-aware word splitting (double quotes group words and
// are removed; a backslash escapes a quote inside quotes). Documents, which
// are not executable files, and web addresses are opened with xdg-open.
// Threads: any.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace kivora {

class ProcessLauncher {
  public:
    static std::vector<std::string> SplitArguments(const std::string& parameters);

    struct Result {
        bool started = false;
        pid_t pid = -1;
        int exitCode = -1;  // set when waited for
        // The wait ended because the calling worker thread was told to quit;
        // the program runs on and nobody waits for it any more.
        bool waitStopped = false;
    };

    // Starts the existing file `location`: an executable with `parameters`
    // in `workingDirectory` (empty: the current one), any other file through
    // xdg-open. Nothing is started for a missing file. With `wait`, blocks
    // until the program ends, or, on a worker thread, until a quit is posted
    // to that worker (see Result::waitStopped).
    static Result Start(const std::string& location, const std::string& parameters, bool wait,
                        const std::string& workingDirectory = {});
    // Opens a web address (or any location the desktop knows how to open)
    // with xdg-open; whether it is one is the caller's decision.
    static Result Open(const std::string& address, bool wait = false);

  private:
    static Result Spawn(std::vector<std::string> args, bool searchPath, bool wait,
                        const std::string& workingDirectory);
};

}  // namespace kivora
