// pyftpdlib on 127.0.0.1 serving Root() to one user with a password.
#pragma once

#include <string>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

class LoopbackFtp {
  public:
    static constexpr const char* kUser = "ftpuser";
    static constexpr const char* kPassword = "ftp-pa55";

    ~LoopbackFtp() { Stop(); }
    bool Start();
    void Stop() { process_.Stop(); }

    std::string Root() const { return root_.path().string(); }
    std::string Url(const std::string& path) const;  // ftp://127.0.0.1:port/path
    std::string AddFile(const std::string& name, const std::string& bytes) const;
    // pyftpdlib's log: one "RETR <path> completed=1 bytes=N ..." line per download.
    std::string Log() const;

  private:
    TempDir root_;
    TempDir logs_;
    int port_ = -1;
    LoopbackProcess process_;
};

}  // namespace kivora::test
