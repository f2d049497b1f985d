/*
 * Runs pyftpdlib as a child process that serves one temporary folder and logs into another, so the
 * log never appears among the served files.
 */
#include "tests/support/LoopbackFtp.h"

namespace kivora::test {

// True only once the port accepts connections, so a test may connect at once; a missing free port,
// a failed fork or an early exit gives false.
bool LoopbackFtp::Start() {
    port_ = LoopbackProcess::FreePort();
    if (port_ < 0) {
        return false;
    }
    // The system Python: another python3 first on PATH may lack pyftpdlib.
    return process_.Start({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                           std::to_string(port_), "-d", Root(), "-u", kUser, "-P", kPassword},
                          (logs_.path() / "ftp.log").string()) &&
           process_.WaitForPort(port_);
}

std::string LoopbackFtp::Url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string LoopbackFtp::AddFile(const std::string& name, const std::string& bytes) const {
    return root_.Write(name, bytes).string();
}

std::string LoopbackFtp::Log() const {
    return TempDir::Read(logs_.path() / "ftp.log");
}

}  // namespace kivora::test
