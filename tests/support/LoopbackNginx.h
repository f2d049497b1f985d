// nginx on 127.0.0.1 with its own prefix, for HTTP and HTTPS tests.
//
// Both ports serve the same locations:
//   /<file>           static files of DocRoot() with Range, Last-Modified, 404
//   /slow/<file>      the same files at SlowRate() bytes per second
//   /auth/<file>      files below DocRoot()/auth, basic auth (AuthUser/AuthPassword)
//   /error500         answers 500
//   /loop             redirects to itself forever
//   /gz/<file>        the same files, gzip-compressed for clients that accept
//                     it (a <file>.gz beside the file is sent as it is)
// HTTPS uses a server certificate for 127.0.0.1 and localhost signed by a
// test CA made for this instance (CaFile()), which nothing trusts by default.
// Every request is logged; AccessLog() returns
// "METHOD URI STATUS BODYBYTES RANGE" lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

class LoopbackNginx {
  public:
    static constexpr const char* kAuthUser = "kivora";
    static constexpr const char* kAuthPassword = "pa55word";

    explicit LoopbackNginx(int slowRate = 256 * 1024);
    ~LoopbackNginx();

    bool Start();
    void Stop();

    const std::string& DocRoot() const { return docRoot_; }
    std::string Url(const std::string& path) const;       // http://127.0.0.1:port/path
    std::string HttpsUrl(const std::string& path) const;  // https://127.0.0.1:port/path
    const std::string& CaFile() const { return caFile_; }
    int SlowRate() const { return slowRate_; }
    std::vector<std::string> AccessLog() const;
    // What each request cost on the wire, from a second log.
    struct WireEntry {
        uint64_t connection = 0;  // nginx's serial number of the connection
        uint64_t requestBytes = 0;
        uint64_t sentBytes = 0;  // headers and body
        int status = 0;
        std::string method, uri;
    };
    std::vector<WireEntry> WireLog() const;
    std::string ErrorLog() const;

    // Writes a file below DocRoot(); returns its path.
    std::string AddFile(const std::string& name, const std::string& bytes) const;

  private:
    bool MakeCertificates();
    bool WriteConfig();

    TempDir dir_;
    std::string prefix_, docRoot_, caFile_;
    int slowRate_;
    int port_ = -1, httpsPort_ = -1;
    LoopbackProcess process_;
};

// Fills `size` bytes with a pattern in which every 4 KiB block differs.
std::string PatternBytes(size_t size, unsigned seed = 1);

}  // namespace kivora::test
