#include "transfer/CurlHandle.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/Settings.h"

namespace kivora {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kBufferSize = 128 * 1024;

const char* CaBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return value;
        }
    }
    return nullptr;
}

}  // namespace

void SetTimeouts(CurlSetup& setup, int timeoutMs) {
    const CSettings& settings = CSettings::Instance();
    setup.timeoutMs = timeoutMs;
    setup.lowSpeedBytes = settings.LowSpeedBytes();
    setup.lowSpeedSeconds = settings.LowSpeedSeconds();
}

void CCurlHandle::GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CCurlHandle::CCurlHandle() {
    GlobalInit();
    handle_ = curl_easy_init();
}

CCurlHandle::~CCurlHandle() {
    curl_slist_free_all(headers_);
    if (handle_) {
        curl_easy_cleanup(handle_);
    }
}

void CCurlHandle::Prepare(const CurlSetup& setup) {
    curl_easy_reset(handle_);
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    timeoutMs_ = setup.timeoutMs > 0 ? setup.timeoutMs : 3000;
    lowSpeedBytes_ = setup.lowSpeedBytes;
    lowSpeedWindow_ = std::chrono::seconds(std::max(setup.lowSpeedSeconds, 0));

    curl_easy_setopt(handle_, CURLOPT_URL, setup.url.c_str());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, setup.protocols.c_str());
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, setup.protocols.c_str());
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, "KivoraUpdater/1.0");
    curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_));
    curl_easy_setopt(handle_, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* bundle = CaBundleFromEnvironment()) {
        curl_easy_setopt(handle_, CURLOPT_CAINFO, bundle);
        curl_easy_setopt(handle_, CURLOPT_PROXY_CAINFO, bundle);
    }
    if (!setup.userName.empty()) {
        curl_easy_setopt(handle_, CURLOPT_USERNAME, setup.userName.c_str());
        curl_easy_setopt(handle_, CURLOPT_PASSWORD, setup.password.c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }

    switch (setup.proxy.accessType) {
        case ProxyAnswer::kDirect:
            // An empty proxy also keeps curl from reading proxy variables.
            curl_easy_setopt(handle_, CURLOPT_PROXY, "");
            break;
        case ProxyAnswer::kNamedProxy:
            curl_easy_setopt(handle_, CURLOPT_PROXY, setup.proxy.proxy.c_str());
            curl_easy_setopt(handle_, CURLOPT_NOPROXY, setup.proxy.bypass.c_str());
            curl_easy_setopt(handle_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
            if (setup.protocols == "ftp") {
                curl_easy_setopt(handle_, CURLOPT_HTTPPROXYTUNNEL, 1L);
            }
            break;
        default:
            break;
    }
    if (!setup.proxyUserName.empty()) {
        curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, setup.proxyUserName.c_str());
        curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, setup.proxyPassword.c_str());
        curl_easy_setopt(handle_, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

void CCurlHandle::AddHeader(const std::string& line) {
    headers_ = curl_slist_append(headers_, line.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
}

CURLcode CCurlHandle::Perform(CCancelEvent* cancel) {
    cancel_ = cancel;
    cancelled_ = false;
    stalled_ = false;
    tooSlow_ = false;
    lastBytes_ = 0;
    lastData_ = std::chrono::steady_clock::now();
    windowBytes_ = 0;
    windowStart_ = lastData_;
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &CCurlHandle::OnProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    return curl_easy_perform(handle_);
}

int CCurlHandle::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t,
                            curl_off_t ulnow) {
    auto* handle = static_cast<CCurlHandle*>(self);
    if (handle->cancel_ && handle->cancel_->Consume()) {
        handle->cancelled_ = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    const curl_off_t bytes = dlnow + ulnow;
    if (handle->lowSpeedWindow_.count() > 0 &&
        now - handle->windowStart_ >= handle->lowSpeedWindow_) {
        if (bytes - handle->windowBytes_ < handle->lowSpeedBytes_) {
            handle->tooSlow_ = true;
            return 1;
        }
        handle->windowStart_ = now;
        handle->windowBytes_ = bytes;
    }
    if (dlnow + ulnow != handle->lastBytes_) {
        handle->lastBytes_ = dlnow + ulnow;
        handle->lastData_ = now;
        return 0;
    }
    if (now - handle->lastData_ > std::chrono::milliseconds(handle->timeoutMs_)) {
        handle->stalled_ = true;
        return 1;
    }
    return 0;
}

long CCurlHandle::ResponseCode() const {
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

long CCurlHandle::ConnectCode() const {
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &code);
    return code;
}

int64_t CCurlHandle::ContentLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

int64_t CCurlHandle::FileTime() const {
    curl_off_t time = -1;
    if (curl_easy_getinfo(handle_, CURLINFO_FILETIME_T, &time) != CURLE_OK || time <= 0) {
        return 0;
    }
    return time;
}

bool CCurlHandle::IsFinalError(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

}  // namespace kivora
