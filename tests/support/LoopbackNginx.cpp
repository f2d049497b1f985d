/*
 * Runs a private nginx whose configuration, certificates, logs and served files all lie in one
 * temporary folder. Start makes the certificates once, then picks two ports, writes a
 * configuration for them and launches nginx, repeating those steps with new ports when nginx does
 * not come up. The tests then add files, build URLs from the stored ports and read the logs that
 * nginx wrote. The URLs are usable only after Start has returned true.
 */
#include "tests/support/LoopbackNginx.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivora::test {
namespace {

constexpr int kStartAttempts = 5;

}  // namespace

namespace fs = std::filesystem;

// A linear congruential generator whose unsigned state wraps modulo 2^32. The top byte is taken
// because the low bits of such a generator repeat after short periods. Equal seeds give equal
// streams, so a longer buffer starts with the bytes of a shorter one.
std::string PatternBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The paths carry no trailing slash, so each use adds its own. Nothing is created here beyond the
// temporary folder; the CA file exists only after Start has made the certificates.
LoopbackNginx::LoopbackNginx(int slowRate) : slowRate_(slowRate) {
    prefix_ = dir_.path().string();
    docRoot_ = prefix_ + "/www";
    caFile_ = prefix_ + "/ca.pem";
}

LoopbackNginx::~LoopbackNginx() {
    Stop();
}

// Three openssl runs, each needing the files of the one before: a self-signed CA with its key, a
// server key with a signing request, and the request signed by that CA. The first failure ends the
// chain and gives false.
bool LoopbackNginx::MakeCertificates() {
    const std::string d = prefix_ + "/";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. Clients match the host they connect to against subjectAltName, hence both
    // the address and localhost are listed.
    std::ofstream(d + "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "basicConstraints=CA:FALSE\n"
                                       "keyUsage=digitalSignature,keyEncipherment\n"
                                       "extendedKeyUsage=serverAuth\n";
    const std::string openssl = "/usr/bin/openssl";
    return LoopbackProcess::Run({openssl,
                                 "req",
                                 "-x509",
                                 "-newkey",
                                 "ec",
                                 "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1",
                                 "-nodes",
                                 "-keyout",
                                 d + "ca.key",
                                 "-out",
                                 caFile_,
                                 "-days",
                                 "2",
                                 "-subj",
                                 "/CN=Kivora Test CA",
                                 "-addext",
                                 "basicConstraints=critical,CA:TRUE",
                                 "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"}) &&
           LoopbackProcess::Run({openssl, "req", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                 d + "server.key", "-out", d + "server.csr", "-subj",
                                 "/CN=127.0.0.1"}) &&
           LoopbackProcess::Run({openssl, "x509", "-req", "-in", d + "server.csr", "-CA", caFile_,
                                 "-CAkey", d + "ca.key", "-CAcreateserial", "-out",
                                 d + "server.pem", "-days", "2", "-extfile", d + "server.ext"});
}

// Called for each attempt of Start, because the ports are part of the text; the files of an
// earlier attempt are overwritten.
bool LoopbackNginx::WriteConfig() {
    std::string hash;
    if (!LoopbackProcess::Run({"/usr/bin/openssl", "passwd", "-apr1", kAuthPassword}, &hash)) {
        return false;
    }
    // The captured hash still ends with the newline that openssl printed, which also ends this
    // line of the password file.
    std::ofstream(prefix_ + "/htpasswd") << kAuthUser << ":" << hash;
    const std::string p = prefix_ + "/";
    // Both servers include this one file, so HTTP and HTTPS answer alike. An alias replaces the
    // location prefix: /slow/a.bin reads www/a.bin, while /auth/a.bin, which has only the root,
    // reads www/auth/a.bin. With absolute_redirect off the Location header stays relative, so
    // /loop remains on the port and scheme the client used.
    std::ostringstream locations;
    locations << "root " << docRoot_ << ";\n"
              << "absolute_redirect off;\n"
              << "location /slow/ { alias " << docRoot_ << "/; limit_rate " << slowRate_ << "; }\n"
              << "location /auth/ { auth_basic \"kivora\"; auth_basic_user_file " << p
              << "htpasswd; }\n"
              << "location = /error500 { return 500; }\n"
              << "location = /loop { return 302 /loop; }\n"
              << "location /gz/ { alias " << docRoot_
              << "/; gzip on; gzip_types *; gzip_min_length 1; gzip_static on; }\n";
    std::ofstream(p + "locations.conf") << locations.str();
    // Without a daemon or a separate master, nginx stays the very process that was started, so its
    // pid can be watched and signalled. The temporary paths are moved below the prefix to keep it
    // off the system-wide folders.
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << p << "error.log warn;\npid " << p << "nginx.pid;\n"
         << "events { worker_connections 128; }\n"
         << "http {\n"
         << "  log_format probe '$request_method $request_uri $status $body_bytes_sent "
            "$http_range';\n"
         << "  access_log " << p << "access.log probe;\n"
         << "  log_format wire '$connection $request_length $bytes_sent $status "
            "$request_method $request_uri';\n"
         << "  access_log " << p << "wire.log wire;\n"
         << "  client_body_temp_path " << p << "tmp/body;\n"
         << "  proxy_temp_path " << p << "tmp/proxy;\n"
         << "  fastcgi_temp_path " << p << "tmp/fastcgi;\n"
         << "  uwsgi_temp_path " << p << "tmp/uwsgi;\n"
         << "  scgi_temp_path " << p << "tmp/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  sendfile on;\n  keepalive_timeout 30;\n"
         << "  server { listen 127.0.0.1:" << port_ << "; include " << p << "locations.conf; }\n"
         << "  server { listen 127.0.0.1:" << httpsPort_ << " ssl;\n"
         << "    ssl_certificate " << p << "server.pem; ssl_certificate_key " << p
         << "server.key;\n"
         << "    include " << p << "locations.conf; }\n"
         << "}\n";
    std::ofstream(p + "nginx.conf") << conf.str();
    return true;
}

bool LoopbackNginx::Start() {
    fs::create_directories(docRoot_ + "/auth");
    // Must exist before nginx starts: it creates the folders named by the temporary paths itself,
    // but not their parent.
    fs::create_directories(prefix_ + "/tmp");
    if (!MakeCertificates()) {
        return false;
    }
    // A free port may be taken between the probe and nginx's bind (by
    // another test's server or a client's own port on a busy machine):
    // nginx then ends at once, and new ports are tried.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = LoopbackProcess::FreePort();
        httpsPort_ = LoopbackProcess::FreePort();
        // Each probe releases its port before returning, so the two calls can give the same
        // number, which two servers could not both bind. Any failure here uses up one attempt.
        if (port_ < 0 || httpsPort_ < 0 || port_ == httpsPort_ || !WriteConfig()) {
            continue;
        }
        const std::string p = prefix_ + "/";
        // Both ports must answer before the server counts as started, as nginx may have lost
        // either one.
        if (process_.Start(
                {"/usr/sbin/nginx", "-p", p, "-c", p + "nginx.conf", "-e", p + "error.log"},
                p + "nginx.out") &&
            process_.WaitForPort(port_) && process_.WaitForPort(httpsPort_)) {
            return true;
        }
        // Ends an nginx that is still running but not reachable on both ports, before the next
        // attempt rewrites its configuration.
        process_.Stop();
    }
    return false;
}

// The logs remain readable afterwards, since the folder belongs to this object and not to the
// process.
void LoopbackNginx::Stop() {
    process_.Stop();
}

std::string LoopbackNginx::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string LoopbackNginx::HttpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/" + path;
}

// A log that does not exist yet gives an empty list. nginx writes a line when a request finishes,
// so a transfer still running is not listed.
std::vector<std::string> LoopbackNginx::AccessLog() const {
    std::ifstream in(prefix_ + "/access.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Splits each line at white space in the order of the wire log format: "3 78 512 200 GET /a.bin"
// is connection 3, 78 bytes in, 512 bytes out, status 200. A line with a missing or non-numeric
// field is left out.
std::vector<LoopbackNginx::WireEntry> LoopbackNginx::WireLog() const {
    std::ifstream in(prefix_ + "/wire.log");
    std::vector<WireEntry> entries;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        WireEntry entry;
        if (fields >> entry.connection >> entry.requestBytes >> entry.sentBytes >> entry.status >>
            entry.method >> entry.uri) {
            entries.push_back(entry);
        }
    }
    return entries;
}

// Joins nginx's error log with what the process printed to its output.
std::string LoopbackNginx::ErrorLog() const {
    return TempDir::Read(prefix_ + "/error.log") + TempDir::Read(prefix_ + "/nginx.out");
}

std::string LoopbackNginx::AddFile(const std::string& name, const std::string& bytes) const {
    fs::path file = fs::path(docRoot_) / name;
    fs::create_directories(file.parent_path());
    std::error_code absent;
    // Read before the file is overwritten. For a new file the call sets the error code instead of
    // throwing, and the adjustment below is skipped.
    const fs::file_time_type before = fs::last_write_time(file, absent);
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // nginx's ETag and Last-Modified count whole seconds: a file replaced
    // within the second it was written would look unchanged to a client
    // asking conditionally, as no real publication does.
    if (!absent) {
        using std::chrono::seconds;
        // Rounds down rather than towards zero, because a file clock may count from a later epoch
        // and give negative times.
        const auto second = [](fs::file_time_type t) {
            return std::chrono::floor<seconds>(t.time_since_epoch());
        };
        // A file written at 100.2 s and again at 100.9 s has second 100 both times and is moved to
        // 101. A third write at 100.95 s compares 100 with 101 and is moved to 102, so each
        // version gets a later second even when the stamps run ahead of the clock.
        if (second(fs::last_write_time(file)) <= second(before)) {
            fs::last_write_time(file, fs::file_time_type(second(before) + seconds(1)));
        }
    }
    return file.string();
}

}  // namespace kivora::test
