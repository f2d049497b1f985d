/*
 * Starts and ends child programs for the loopback servers and finds ports for them. Start and Run
 * share one fork-and-exec step; Start leaves the child running with its output in a log, while Run
 * collects the output and waits for the end. The stored pid is positive only while a child has not
 * been reaped, and the other methods rely on that.
 */
#include "tests/support/LoopbackProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The pointers borrow from argv, which must outlive them; execv needs the closing null.
std::vector<char*> Pointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec only async-signal-safe calls happen.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
    // Built before the fork, because allocating memory in the child is not async-signal-safe.
    std::vector<char*> args = Pointers(argv);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; the changed
    // parent pid reveals that case.
    if (getppid() != parent) {
        _exit(127);
    }
    int devNull = open("/dev/null", O_RDONLY);
    // Descriptors made by dup2 lack the close-on-exec flag, so these three survive execv while the
    // flagged originals close.
    dup2(devNull, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // A process group of its own keeps a Ctrl-C in the terminal from reaching the child directly.
    setpgid(0, 0);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace

// True means only that the fork succeeded. A program that cannot be executed exits with 127, which
// IsAlive notices later.
bool LoopbackProcess::Start(const std::vector<std::string>& argv, const std::string& logFile) {
    Stop();
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        return false;
    }
    pid_ = Spawn(argv, log, log);
    close(log);
    return pid_ > 0;
}

bool LoopbackProcess::IsAlive() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // waitpid has reaped the child, so its pid may be reused; forgetting it keeps Stop from
        // signalling a stranger.
        pid_ = -1;
        return false;
    }
    return true;
}

void LoopbackProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // Zero means still running. Reaping here leaves no zombie behind.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

bool LoopbackProcess::WaitForPort(int port, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (!IsAlive()) {
            return false;
        }
        if (PortAcceptsConnections(port)) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Binding to port 0 lets the kernel choose. The port is released again before returning, so it is
// not reserved for the caller.
int LoopbackProcess::FreePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        int port = -1;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        close(fd);
        if (port > 0 && !PortAcceptsConnections(port)) {
            return port;
        }
    }
    return -1;
}

bool LoopbackProcess::PortAcceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool LoopbackProcess::Run(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn(argv, pipeFds[1], devNull);
    // The parent must drop its write end, or the read loop would never see the end of the pipe.
    close(pipeFds[1]);
    close(devNull);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // The pipe is drained before waiting for the child, which would otherwise block on a full pipe
    // and never end.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) {
        return false;
    }
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kivora::test
