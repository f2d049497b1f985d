// Helpers for the loopback servers of the tests: free ports, child processes
// that cannot outlive the test program, readiness polling with a deadline.
// Everything listens on 127.0.0.1 only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kivora::test {

class LoopbackProcess {
  public:
    LoopbackProcess() = default;
    ~LoopbackProcess() { Stop(); }
    LoopbackProcess(const LoopbackProcess&) = delete;
    LoopbackProcess& operator=(const LoopbackProcess&) = delete;

    // Starts argv[0] (a full path) with its output appended to `logFile`. The
    // child gets SIGKILL when the test program dies, so a crash leaves nothing
    // (the signal follows the starting thread: start servers from the main
    // thread, as gtest's SetUp and SetUpTestSuite do).
    bool Start(const std::vector<std::string>& argv, const std::string& logFile);
    // SIGTERM, then SIGKILL when it has not ended within a few seconds.
    void Stop();
    bool IsAlive();
    pid_t pid() const { return pid_; }

    // Polls until `port` on 127.0.0.1 accepts a connection while the process
    // lives; false at the deadline or when the process has ended.
    bool WaitForPort(int port, std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // A port on 127.0.0.1 that nobody listens on now.
    static int FreePort();
    static bool PortAcceptsConnections(int port);
    // Runs a program to its end; its standard output, or nothing on failure.
    static bool Run(const std::vector<std::string>& argv, std::string* output = nullptr);

  private:
    pid_t pid_ = -1;
};

}  // namespace kivora::test
