/*
 * Runs a program in a forked child and gathers how it ended and what it wrote. The child's output
 * goes to files in a temporary folder, so it cannot block on a full pipe while the parent merely
 * polls. The parent reads those files after the child has been reaped, whether it ended by itself
 * or was killed at the deadline.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/support/TempDir.h"

namespace kivora::test {

std::string UpdaterBinary() {
    return std::string(KIVORA_BINARY_DIR) + "/kivoraupdater";
}

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    TempDir outputs;
    const std::string outPath = (outputs / "out").string();
    const std::string errPath = (outputs / "err").string();
    ChildResult result;
    pid_t pid = fork();
    if (pid == 0) {
        // The test programs default to Qt's offscreen platform, on which the
        // updater would show its dialogs where nobody can press them: a child
        // runs without a display unless its test asks for one.
        if (!options.environment.contains("QT_QPA_PLATFORM")) {
            unsetenv("QT_QPA_PLATFORM");
        }
        for (const auto& [name, value] : options.environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // There is no PATH search, so the first argument must be the program's path. The pointers
        // borrow from argv, which lasts until the exec replaces the process.
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process. A
        // failed start thus shows up as exit code 127.
        _exit(127);
    }
    if (pid < 0) {
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is reaped, so no zombie remains.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!result.timedOut && WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        // An exit status keeps just the low 8 bits, so a program returning -1 arrives as 255 and
        // is turned back.
        if (result.exitCode == 255) {
            result.exitCode = -1;
        }
    }
    result.out = TempDir::Read(outPath);
    result.err = TempDir::Read(errPath);
    return result;
}

}  // namespace kivora::test
