/*
 * Fetches files over ftp through libcurl in two stages. Open() asks for the file's size and time
 * with a handle of its own and, on success, publishes them with the connection setup as the
 * source. Copy() then downloads from that source with copyHandle_, from the job's resume offset,
 * and reports through EndCopy() on every path.
 */
#include "transfer/FtpFileObject.h"
#include "transfer/Internet.h"

#include <memory>

#include "core/Messages.h"
#include "core/Settings.h"

namespace kivora {
namespace {

constexpr int kConnectAttempts = 3;

bool IsConnectFailure(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_ABORTED_BY_CALLBACK;
}

}  // namespace

bool CFtpFileObject::Open(const std::string& location, const std::string& userName,
                          const std::string& password) {
    Close();
    auto source = std::make_shared<FtpSource>();
    source->location = location;
    CurlSetup& setup = source->setup;
    setup.url = location;
    setup.protocols = "ftp";
    setup.userName = userName;
    setup.password = password;
    const LowSpeed lowSpeed = LowSpeedLimit();
    SetTimeouts(setup, ServerTimeout(), lowSpeed.bytes, lowSpeed.seconds);
    CProxyInfo& proxyInfo = CProxyInfo::Instance();
    proxyInfo.LoadSettings(CInternet::Instance().Proxy());
    proxyInfo.GetProxyForUrl(location, setup.proxy);
    if (setup.proxy.accessType == ProxyAnswer::kNamedProxy) {
        const CInternet::Login login = CInternet::Instance().ProxyCredentials();
        setup.proxyUserName = login.userName;
        setup.proxyPassword = login.password;
    }

    CCurlHandle head;
    if (!head.Open()) {
        return false;
    }
    CURLcode result = CURLE_FAILED_INIT;
    // Only failures to connect are tried again, three attempts in all; success or another error,
    // such as a refused login, ends the loop at once.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        head.Prepare(setup);
        head.Set(CURLOPT_NOBODY, 1L);
        result = head.Perform(nullptr);
        if (!IsConnectFailure(result)) {
            break;
        }
    }
    SetOpenFailure(CCurlHandle::ReasonOf(result));
    if (result != CURLE_OK) {
        return false;
    }
    source->size = head.ContentLength();
    source->modified = head.FileTime();
    // Published only once size and time are filled in, so a failed Open() never installs a
    // half-built source.
    SetSource(std::move(source));
    return true;
}

CURLcode CFtpFileObject::Fetch(CopyJob& job, CopyContext& context) {
    const auto& source = static_cast<const FtpSource&>(*job.source);
    copyHandle_.Prepare(source.setup);
    copyHandle_.Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(job.resumeOffset));
    copyHandle_.Set(CURLOPT_WRITEFUNCTION, &CTransferObject::OnBody);
    copyHandle_.Set(CURLOPT_WRITEDATA, &context);
    return copyHandle_.Perform(job.cancel.get());
}

void CFtpFileObject::Copy(CopyJob& job) {
    // Nothing is left to fetch, for example 1000 bytes held of 1000, so the copy ends as a success
    // without contacting the server.
    if (job.size == job.resumeOffset) {
        EndCopy(job, true, false);
        return;
    }
    CopyContext context;
    context.owner = this;
    context.job = &job;
    CURLcode result = Fetch(job, context);
    if (result == CURLE_FTP_COULDNT_USE_REST && job.resumeOffset > 0) {
        // The server cannot continue a transfer: fetch the whole file.
        if (StartOver(job, job.source->modified)) {
            result = Fetch(job, context);
        } else {
            context.fileError = true;
        }
    }
    const bool cancelled = context.cancelled || copyHandle_.Cancelled();
    // A stop reason already set is kept; the file error is recorded only when there is none.
    if (context.fileError && job.stop == Stop::kNone) {
        job.stop = Stop::kFileError;
    }
    // A transfer stopped with kKeptAll counts as a success even though curl then returns an error.
    EndCopy(job, result == CURLE_OK || job.stop == Stop::kKeptAll, cancelled);
}

}  // namespace kivora
