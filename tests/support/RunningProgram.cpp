/*
 * Forks and executes a program, then watches /proc until the child has left the test's own
 * executable. Alive() and the destructor share `reaped_`, so the child is waited for successfully
 * only once and its pid is not signalled afterwards.
 */
#include "tests/support/RunningProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kivora::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

RunningProgram::RunningProgram(const std::vector<std::string>& argv, std::optional<uid_t> uid) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // The argument array is complete before the fork, so the child needs no allocation, which
    // could deadlock if another thread held the heap's lock.
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int program = ::open(args[0], O_RDONLY | O_CLOEXEC);
        if (uid) {
            // The group changes first, because after setuid the process no longer has the right to
            // change it.
            if (::setgid(*uid) != 0 || ::setuid(*uid) != 0) {
                ::_exit(126);
            }
            ::fexecve(program, args.data(), environ);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Running once /proc shows another executable than the test's own.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code ec;
    // A failed read gives an empty path, which differs from `self`, so a child that has already
    // exited ends the wait early. After 10 s the constructor returns in any case.
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline &&
           fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == self) {
        std::this_thread::sleep_for(5ms);  // polling a condition with a deadline
    }
}

RunningProgram::~RunningProgram() {
    // A pid of -1 from a failed fork must not reach kill, where it would address every process the
    // user may signal.
    if (pid_ > 1 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool RunningProgram::Alive() {
    if (!reaped_ && pid_ > 1) {
        // WNOHANG gives 0 while the child runs and its pid once it has ended.
        reaped_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    }
    return pid_ > 1 && !reaped_;
}

std::string RunningProgram::CopyOfShell(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file("/bin/sh", path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return path;
}

std::vector<std::string> RunningProgram::Looping(const std::string& program) {
    return {program, "-c", "while :; do sleep 0.05; done"};
}

}  // namespace kivora::test
