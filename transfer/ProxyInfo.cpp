/*
 * Decides whether a transfer of a URL goes direct, through a named proxy or by the client
 * library's defaults. The settings are stored under mutex_, and GetProxyForUrl() holds the same
 * lock while it picks a stored proxy or asks libproxy through SystemAnswer(). The libproxy factory
 * is created on the first such question and kept until the instance is destroyed.
 */
#include "transfer/ProxyInfo.h"

#include <proxy.h>

#include "core/Settings.h"
#include "platform/MutexLock.h"
#include "platform/TextCodec.h"

namespace kivora {

CProxyInfo& CProxyInfo::Instance() {
    static CProxyInfo instance;
    return instance;
}

CProxyInfo::~CProxyInfo() {
    if (factory_) {
        px_proxy_factory_free(factory_);
    }
}

int CProxyInfo::ModeFromName(const std::string& name) {
    const std::string lower = TextCodec::ToLower(name);
    if (lower == "directconnection") {
        return kDirectConnection;
    }
    if (lower == "manual") {
        return kManual;
    }
    if (lower == "autoconfigurl") {
        return kAutoConfigUrl;
    }
    return kAutoDetect;
}

void CProxyInfo::SetProxyMode(int mode) {
    MutexLock lock(mutex_);
    mode_ = mode;
}

void CProxyInfo::SetProxies(const std::string& httpProxy, const std::string& ftpProxy) {
    MutexLock lock(mutex_);
    httpProxy_ = httpProxy;
    ftpProxy_ = ftpProxy;
}

void CProxyInfo::SetAutoConfigUrl(const std::string& url) {
    MutexLock lock(mutex_);
    autoConfigUrl_ = url;
}

void CProxyInfo::LoadSettings(const ProxySettings& settings) {
    // One lock covers all four values, so a resolution on another thread cannot combine the new
    // mode with an old proxy.
    MutexLock lock(mutex_);
    mode_ = ModeFromName(settings.type);
    httpProxy_ = settings.http;
    ftpProxy_ = settings.ftp;
    autoConfigUrl_ = settings.autoConfigUrl;
}

int CProxyInfo::Mode() const {
    MutexLock lock(mutex_);
    return mode_;
}

bool CProxyInfo::GetProxyForUrl(const std::string& url, ProxyAnswer& answer) {
    // The lock stays held during the libproxy lookup, so other callers wait until it returns.
    MutexLock lock(mutex_);
    answer = ProxyAnswer{};
    switch (mode_) {
        case kDirectConnection:
            answer.accessType = ProxyAnswer::kDirect;
            break;
        case kManual: {
            const bool ftp = TextCodec::ToLower(url.substr(0, 6)) == "ftp://";
            answer.proxy = ftp ? ftpProxy_ : httpProxy_;
            // An empty manual proxy for this scheme means no proxy for it.
            answer.accessType =
                answer.proxy.empty() ? ProxyAnswer::kDirect : ProxyAnswer::kNamedProxy;
            break;
        }
        default:
            // libproxy takes no script address of its own, so the stored
            // auto-configuration URL cannot be handed to it: mode 3 resolves
            // as the system is configured, as mode 1 does.
            answer = SystemAnswer(url);
            break;
    }
    return true;
}

ProxyAnswer CProxyInfo::SystemAnswer(const std::string& url) {
    ProxyAnswer answer;
    if (!factory_) {
        factory_ = px_proxy_factory_new();
        // A failed creation is not remembered; the next call tries again.
        if (!factory_) {
            return answer;
        }
    }
    char** proxies = px_proxy_factory_get_proxies(factory_, url.c_str());
    if (!proxies) {
        return answer;
    }
    if (proxies[0]) {
        std::string first = proxies[0];
        if (first.rfind("direct://", 0) == 0) {
            answer.accessType = ProxyAnswer::kDirect;
        } else if (first.rfind("http://", 0) == 0 || first.rfind("https://", 0) == 0 ||
                   first.rfind("socks", 0) == 0) {
            answer.accessType = ProxyAnswer::kNamedProxy;
            answer.proxy = first;
        }
    }
    // The chosen entry was copied into a string, so the whole list can be released here.
    px_proxy_factory_free_proxies(proxies);
    return answer;
}

std::string CProxyInfo::Masked(const std::string& proxy) {
    size_t start = proxy.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t at = proxy.find('@', start);
    size_t slash = proxy.find('/', start);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) {
        return proxy;
    }
    return proxy.substr(0, start) + "***" + proxy.substr(at);
}

}  // namespace kivora
