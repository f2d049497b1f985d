/*
 * Runs transfers one after another through a single curl easy handle that is created on first use.
 * Prepare() comes first, since it wipes the options and headers of the previous transfer;
 * AddHeader() then adds to the new ones, and Perform() blocks until curl is done. Meanwhile
 * OnProgress() watches for a cancel, low speed and silence, and notes in a flag why it stopped the
 * transfer. Afterwards the getters read the answer from the handle, and ReasonOf() and
 * IsFinalError() sort curl's result code.
 */
#include "transfer/CurlHandle.h"
#include "core/Messages.h"

#include <algorithm>
#include <cstdlib>

#include "transfer/CurlShare.h"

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

void SetTimeouts(CurlSetup& setup, int timeoutMs, int lowSpeedBytes, int lowSpeedSeconds) {
    setup.timeoutMs = timeoutMs;
    setup.lowSpeedBytes = lowSpeedBytes;
    setup.lowSpeedSeconds = lowSpeedSeconds;
}

CCurlHandle::~CCurlHandle() {
    if (handle_) {
        curl_->slistFreeAll(headers_);
        curl_->easyCleanup(handle_);
    }
}

bool CCurlHandle::Open() {
    if (handle_) {
        return true;
    }
    curl_ = CCurlLibrary::Get();
    handle_ = curl_ ? curl_->easyInit() : nullptr;
    return handle_ != nullptr;
}

void CCurlHandle::Prepare(const CurlSetup& setup) {
    if (!Open()) {
        return;
    }
    // The reset comes before the list is freed, so the handle no longer points at the old headers
    // when they go. It clears options but keeps live connections for reuse.
    curl_->easyReset(handle_);
    curl_->slistFreeAll(headers_);
    headers_ = nullptr;
    timeoutMs_ = setup.timeoutMs > 0 ? setup.timeoutMs : 3000;
    lowSpeedBytes_ = setup.lowSpeedBytes;
    lowSpeedWindow_ = std::chrono::seconds(std::max(setup.lowSpeedSeconds, 0));

    if (CURLSH* share = CCurlShare::Get()) {
        Set(CURLOPT_SHARE, share);
    }
    // Where a server offers HTTP/2 over TLS, one connection carries every
    // request; plain HTTP stays HTTP/1.1 with keep-alive.
    Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    Set(CURLOPT_URL, setup.url.c_str());
    Set(CURLOPT_PROTOCOLS_STR, setup.protocols.c_str());
    // Redirects are held to the same protocols as the first request, so a server cannot lead the
    // transfer to another scheme.
    Set(CURLOPT_REDIR_PROTOCOLS_STR, setup.protocols.c_str());
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    Set(CURLOPT_MAXREDIRS, kMaxRedirects);
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_USERAGENT, "KivoraUpdater/1.0");
    Set(CURLOPT_BUFFERSIZE, kBufferSize);
    // This bounds the connect phase only. No limit is set here for the whole transfer, so a large
    // file may take as long as it needs while OnProgress() sees enough data.
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_));
    Set(CURLOPT_FILETIME, 1L);
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* bundle = CaBundleFromEnvironment()) {
        Set(CURLOPT_CAINFO, bundle);
        Set(CURLOPT_PROXY_CAINFO, bundle);
    }
    if (!setup.userName.empty()) {
        Set(CURLOPT_USERNAME, setup.userName.c_str());
        Set(CURLOPT_PASSWORD, setup.password.c_str());
        Set(CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }

    switch (setup.proxy.accessType) {
        case ProxyAnswer::kDirect:
            // An empty proxy also keeps curl from reading proxy variables.
            Set(CURLOPT_PROXY, "");
            break;
        case ProxyAnswer::kNamedProxy:
            Set(CURLOPT_PROXY, setup.proxy.proxy.c_str());
            Set(CURLOPT_NOPROXY, setup.proxy.bypass.c_str());
            // Keeps the proxy's reply to CONNECT out of the header callback, where it could pass
            // for the server's own headers.
            Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
            // Without a tunnel curl would turn an FTP request into an HTTP request to the proxy.
            if (setup.protocols == "ftp") {
                Set(CURLOPT_HTTPPROXYTUNNEL, 1L);
            }
            break;
        default:
            break;
    }
    if (!setup.proxyUserName.empty()) {
        Set(CURLOPT_PROXYUSERNAME, setup.proxyUserName.c_str());
        Set(CURLOPT_PROXYPASSWORD, setup.proxyPassword.c_str());
        Set(CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

void CCurlHandle::AddHeader(const std::string& line) {
    if (!handle_) {
        return;
    }
    // curl keeps only the pointer to this list, so the list must live until the transfer is over;
    // Prepare() or the destructor frees it.
    headers_ = curl_->slistAppend(headers_, line.c_str());
    Set(CURLOPT_HTTPHEADER, headers_);
}

CURLcode CCurlHandle::Perform(CCancelEvent* cancel) {
    if (!handle_) {
        return CURLE_FAILED_INIT;
    }
    cancel_ = cancel;
    cancelled_ = false;
    stalled_ = false;
    tooSlow_ = false;
    lastBytes_ = 0;
    lastData_ = std::chrono::steady_clock::now();
    windowBytes_ = 0;
    windowStart_ = lastData_;
    // curl calls the progress function only while NOPROGRESS is 0; without this line neither
    // cancel nor the time limits would work.
    Set(CURLOPT_NOPROGRESS, 0L);
    Set(CURLOPT_XFERINFOFUNCTION, &CCurlHandle::OnProgress);
    Set(CURLOPT_XFERINFODATA, this);
    return curl_->easyPerform(handle_);
}

// A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, whatever the cause, so the
// three flags are what tells the causes apart.
int CCurlHandle::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t,
                            curl_off_t ulnow) {
    auto* handle = static_cast<CCurlHandle*>(self);
    if (handle->cancel_ && handle->cancel_->Consume()) {
        handle->cancelled_ = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    const curl_off_t bytes = dlnow + ulnow;
    // Speed is judged once per full window; a window of 0 seconds turns the check off. With 1000
    // bytes per 10 seconds, going from 5000 to 5800 bytes stops the transfer, while reaching 6200
    // passes and starts the next window from there.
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
    // The silence is counted from the start of Perform() until the first byte moves, so waiting
    // for a slow first answer counts too.
    if (now - handle->lastData_ > std::chrono::milliseconds(handle->timeoutMs_)) {
        handle->stalled_ = true;
        return 1;
    }
    return 0;
}

// Prepare() does not set CURLOPT_FAILONERROR, so an HTTP error such as 404 can end with CURLE_OK
// and shows up only in this code.
long CCurlHandle::ResponseCode() const {
    long code = 0;
    if (handle_) {
        curl_->easyGetinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    }
    return code;
}

long CCurlHandle::ConnectCode() const {
    long code = 0;
    if (handle_) {
        curl_->easyGetinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &code);
    }
    return code;
}

int64_t CCurlHandle::ContentLength() const {
    curl_off_t length = -1;
    if (!handle_ ||
        curl_->easyGetinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

int64_t CCurlHandle::FileTime() const {
    curl_off_t time = -1;
    // curl gives -1 when the server named no time; that and any other value not above zero become
    // 0, meaning unknown.
    if (!handle_ || curl_->easyGetinfo(handle_, CURLINFO_FILETIME_T, &time) != CURLE_OK ||
        time <= 0) {
        return 0;
    }
    return time;
}

int64_t CCurlHandle::ReasonOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return REASON_REFUSED;
        case CURLE_OPERATION_TIMEDOUT:
            return REASON_TIMEOUT;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return REASON_BROKEN;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return REASON_NOTFOUND;
        // An abort by OnProgress() lands here as well, so a cancel or stall has to be read from
        // the flags.
        default:
            return REASON_UNKNOWN;
    }
}

// Final errors are those that a repeat of the same request would most likely meet again, such as a
// bad certificate or a refused login. Connection failures, time-outs and broken transfers are not
// among them.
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
