// CProxyInfo: which proxy a new transfer of a URL goes through.
//
// Modes: 0 direct connection, 1 auto-detect (the system answer), 2 manual
// (the stored HTTP or FTP proxy), 3 auto-configuration URL (the system answer
// as well; see GetProxyForUrl). The stored PROXY settings select the mode:
// LoadSettings() is called before every resolution by the transfer objects.
// The system answer comes from libproxy: environment variables, and desktop
// settings, PAC and WPAD where its plug-ins are installed.
//
// One instance per process; every method may be called from any thread.
#pragma once

#include <string>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

struct pxProxyFactory_;

namespace kivora {

struct ProxySettings;

// What a transfer session is told about proxies.
struct ProxyAnswer {
    static constexpr int kPreconfigured = 0;  // leave it to the client library's defaults
    static constexpr int kDirect = 1;
    static constexpr int kNamedProxy = 3;

    int accessType = kPreconfigured;
    std::string proxy;   // "host:port" or "scheme://host:port"
    std::string bypass;  // host names that skip the proxy, comma separated
};

class CProxyInfo {
  public:
    enum Mode { kDirectConnection = 0, kAutoDetect = 1, kManual = 2, kAutoConfigUrl = 3 };

    static CProxyInfo& Instance();
    ~CProxyInfo();

    // "directconnection", "autodetect", "manual", "autoconfigurl" (any case);
    // anything else means auto-detect.
    static int ModeFromName(const std::string& name);

    void SetProxyMode(int mode);
    void SetProxies(const std::string& httpProxy, const std::string& ftpProxy);
    void SetAutoConfigUrl(const std::string& url);
    // Takes mode, proxies and auto-configuration URL from the PROXY settings.
    void LoadSettings(const ProxySettings& settings);
    int Mode() const;

    // Never fails: whatever cannot be resolved leaves the preconfigured answer.
    bool GetProxyForUrl(const std::string& url, ProxyAnswer& answer);

    // `proxy` with any "user:password@" part replaced by "***@", for the log.
    static std::string Masked(const std::string& proxy);

  private:
    CProxyInfo() = default;
    ProxyAnswer SystemAnswer(const std::string& url) REQUIRES(mutex_);

    mutable Mutex mutex_;
    int mode_ GUARDED_BY(mutex_) = kAutoDetect;
    std::string httpProxy_ GUARDED_BY(mutex_);
    std::string ftpProxy_ GUARDED_BY(mutex_);
    std::string autoConfigUrl_ GUARDED_BY(mutex_);
    pxProxyFactory_* factory_ GUARDED_BY(mutex_) = nullptr;  // created on first need
};

}  // namespace kivora
