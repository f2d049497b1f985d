/*
 * Starts programs and, when asked, waits for them to end. Start and Open build an argument list
 * for Spawn, which starts the child and then either waits through WaitForChild or leaves a
 * detached thread to reap it. No shell reads the parameters, so SplitArguments alone decides where
 * one argument ends.
 */
#include "platform/ProcessLauncher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/WorkerThread.h"

extern char** environ;

namespace kivora {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // The regular-file test is needed because X_OK also holds for a folder that may be searched.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handled by this thread can interrupt the wait, which then simply starts again.
        if (errno != EINTR) {
            return -1;
        }
    }
    // A program ended by a signal has no exit code and gives -1, as a failed wait does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ChildEnd {
    std::atomic<bool> ended{false};
    std::atomic<int> exitCode{-1};
};

// Waits for the program; on a worker thread a quit posted to the worker ends
// the wait (the program is left running and reaped when it ends), so a task
// waiting for a program can always be stopped.
ProcessLauncher::Result WaitForChild(ProcessLauncher::Result result) {
    WorkerThread* worker = WorkerThread::Current();
    if (!worker) {
        result.exitCode = WaitFor(result.pid);
        return result;
    }
    auto child = std::make_shared<ChildEnd>();
    // Held weakly, so a program that runs on does not keep its worker's object alive.
    std::weak_ptr<WorkerThread> weak = worker->weak_from_this();
    std::thread([pid = result.pid, child, weak] {
        // The code is stored before the flag, so whoever sees ended as true reads the final code.
        // Wake comes last, so the woken worker finds its condition met.
        child->exitCode.store(WaitFor(pid));
        child->ended.store(true);
        if (auto waiting = weak.lock()) {
            waiting->Wake();
        }
    }).detach();
    const auto ended = [&child] { return child->ended.load(); };
    while (!ended()) {
        // The hour is no limit on the program: the loop waits again until it ends or a quit comes.
        if (!worker->WaitUnlessQuit(std::chrono::hours(1), ended)) {
            result.waitStopped = true;
            return result;
        }
    }
    result.exitCode = child->exitCode.load();
    return result;
}

}  // namespace

// The text a "b c" "" gives three arguments: a, b c and an empty one. A backslash before a quote
// mark makes it literal only inside quotes; elsewhere a backslash is an ordinary character.
std::vector<std::string> ProcessLauncher::SplitArguments(const std::string& parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inWord = false;
    bool inQuotes = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        char c = parameters[i];
        if (inQuotes && c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
            current += '"';
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            // Set even when nothing follows, so that "" yields an empty argument.
            inWord = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inWord) {
                args.push_back(current);
                current.clear();
                inWord = false;
            }
        } else {
            current += c;
            inWord = true;
        }
    }
    // An unclosed quote is no error: the rest of the text, blanks included, becomes the last
    // argument.
    if (inWord) {
        args.push_back(current);
    }
    return args;
}

ProcessLauncher::Result ProcessLauncher::Start(const std::string& location,
                                               const std::string& parameters, bool wait,
                                               const std::string& workingDirectory) {
    if (IsExecutableFile(location)) {
        std::vector<std::string> args{location};
        for (auto& a : SplitArguments(parameters)) {
            args.push_back(std::move(a));
        }
        return Spawn(args, false, wait, workingDirectory);
    }
    // Whatever exists but cannot be executed, such as a document or a folder, goes to the
    // desktop's handler without the parameters.
    if (access(location.c_str(), F_OK) == 0) {
        return Spawn({"xdg-open", location}, true, wait, workingDirectory);
    }
    return {};
}

ProcessLauncher::Result ProcessLauncher::Open(const std::string& address, bool wait) {
    return Spawn({"xdg-open", address}, true, wait, {});
}

ProcessLauncher::Result ProcessLauncher::Spawn(std::vector<std::string> args, bool searchPath,
                                               bool wait, const std::string& workingDirectory) {
    // These pointers lead into the strings of args, which must stay unchanged until the spawn call
    // returns. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    Result result;
    pid_t pid = -1;
    // xdg-open is a bare name and needs the PATH search; a program from Start is run from exactly
    // the location given.
    int rc = searchPath
                 ? posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return result;
    }
    result.started = true;
    result.pid = pid;
    if (wait) {
        result = WaitForChild(result);
    } else {
        // Nobody waits for a program left running: reap it when it ends, so
        // it does not linger as a zombie until the updater exits.
        std::thread([pid] { WaitFor(pid); }).detach();
    }
    return result;
}

}  // namespace kivora
