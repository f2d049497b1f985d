/*
 * Writes a tinyproxy configuration for a free loopback port and runs the proxy as a child process.
 * Its configuration and logs share one temporary folder.
 */
#include "tests/support/LoopbackProxy.h"

#include <fstream>

namespace kivora::test {

bool LoopbackProxy::Start() {
    port_ = LoopbackProcess::FreePort();
    if (port_ < 0) {
        return false;
    }
    const std::string conf = (dir_.path() / "tinyproxy.conf").string();
    // The temporary stream closes with this statement, so tinyproxy finds a complete file.
    std::ofstream(conf) << "Port " << port_ << "\n"
                        << "Listen 127.0.0.1\n"
                        << "Timeout 30\n"
                        << "Allow 127.0.0.1\n"
                        << "BasicAuth " << kUser << " " << kPassword << "\n"
                        << "LogLevel Connect\n"
                        << "LogFile \"" << (dir_.path() / "tinyproxy.log").string() << "\"\n"
                        << "MaxClients 20\n"
                        << "DisableViaHeader Yes\n";
    // The -d option keeps tinyproxy in the foreground; otherwise the started process would exit
    // and WaitForPort would report failure.
    return process_.Start({"/usr/bin/tinyproxy", "-d", "-c", conf},
                          (dir_.path() / "tinyproxy.out").string()) &&
           process_.WaitForPort(port_);
}

std::string LoopbackProxy::Log() const {
    return TempDir::Read(dir_.path() / "tinyproxy.log");
}

}  // namespace kivora::test
