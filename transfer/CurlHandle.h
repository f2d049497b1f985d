// CCurlHandle: one libcurl easy handle with the options every transfer of the
// updater shares: protocols, certificate trust, proxy, credentials, time-outs.
//
// Certificates are always verified. A CA bundle other than the system's comes
// only through the environment: CURL_CA_BUNDLE, else SSL_CERT_FILE (as the
// curl command line reads them).
//
// The data-receive time-out ends a transfer when no byte arrives for the
// server time-out, and the low-speed limit when too few arrive in each of its
// windows (a server that trickles); the cancel event, when given, ends it at
// the next callback.
// The easy handle is made on first use, so an object holding one costs
// nothing (and loads no libcurl) until it transfers.
// Threads: one handle is used by one thread at a time.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "transfer/CancelEvent.h"
#include "transfer/CurlLibrary.h"
#include "transfer/ProxyInfo.h"

namespace kivora {

struct CurlSetup {
    std::string url;
    std::string protocols;  // "http,https" or "ftp"
    std::string userName;
    std::string password;
    int timeoutMs = 3000;
    // Fewer than lowSpeedBytes in any lowSpeedSeconds ends the transfer
    // (0 seconds: no such limit).
    int64_t lowSpeedBytes = 1024;
    int lowSpeedSeconds = 60;
    ProxyAnswer proxy;
    std::string proxyUserName;
    std::string proxyPassword;
};

// The server time-out in milliseconds, and the low-speed limit: fewer than
// `lowSpeedBytes` in `lowSpeedSeconds` ends the transfer.
void SetTimeouts(CurlSetup& setup, int timeoutMs, int lowSpeedBytes, int lowSpeedSeconds);

class CCurlHandle {
  public:
    CCurlHandle() = default;
    ~CCurlHandle();
    CCurlHandle(const CCurlHandle&) = delete;
    CCurlHandle& operator=(const CCurlHandle&) = delete;

    // Makes the easy handle if there is none yet; false when libcurl is not
    // available or cannot make one.
    bool Open();

    // Forgets the options of the last transfer (keeping open connections) and
    // applies the common ones.
    void Prepare(const CurlSetup& setup);
    void AddHeader(const std::string& line);
    // One option, with the value type libcurl takes for it (long, curl_off_t,
    // a text, a pointer or a callback). Nothing without a handle.
    template <typename Value>
    void Set(CURLoption option, Value value) {
        if (handle_) {
            curl_->easySetopt(handle_, option, value);
        }
    }

    // Runs the transfer (CURLE_FAILED_INIT without a handle). `cancel` may be null.
    CURLcode Perform(CCancelEvent* cancel);
    bool Cancelled() const { return cancelled_; }
    bool Stalled() const { return stalled_; }
    bool TooSlow() const { return tooSlow_; }

    long ResponseCode() const;
    long ConnectCode() const;       // status of a proxy's CONNECT answer
    int64_t ContentLength() const;  // -1 unknown
    int64_t FileTime() const;       // 0 unknown

    // Errors after which sending again cannot help.
    static bool IsFinalError(CURLcode code);
    // The TransferReason a user can act on for a failed transfer;
    // REASON_UNKNOWN where libcurl's code says nothing useful.
    static int64_t ReasonOf(CURLcode code);

  private:
    static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);

    const CCurlLibrary* curl_ = nullptr;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    CCancelEvent* cancel_ = nullptr;
    int timeoutMs_ = 3000;
    int64_t lowSpeedBytes_ = 0;
    std::chrono::seconds lowSpeedWindow_{0};
    bool cancelled_ = false;
    bool stalled_ = false;
    bool tooSlow_ = false;
    curl_off_t lastBytes_ = 0;
    std::chrono::steady_clock::time_point lastData_;
    curl_off_t windowBytes_ = 0;  // bytes when the current low-speed window began
    std::chrono::steady_clock::time_point windowStart_;
};

}  // namespace kivora
