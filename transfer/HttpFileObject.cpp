#include "transfer/HttpFileObject.h"
#include "transfer/Internet.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "lang/Language.h"
#include "lang/TextId.h"
#include "platform/MutexLock.h"
#include "platform/TextCodec.h"
#include "transfer/CurlUrl.h"

namespace kivora {
namespace {

constexpr int kMaxSends = 5;

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

// Why a header request found no file: the transfer's failure, else the
// server's status itself when it is not a success.
int64_t OpenReason(CURLcode result, long status) {
    if (result != CURLE_OK) {
        return CCurlHandle::ReasonOf(result);
    }
    return IsSuccess(status) || status < 100 || status > 599 ? REASON_UNKNOWN : status;
}

bool UrlParses(const std::string& url) {
    return CCurlUrl(url).Parsed();
}

// "Name: value\r\n" → value when the header is `name` (any case).
bool HeaderValue(const std::string& line, const char* name, std::string& value) {
    const std::string prefix = std::string(name) + ":";
    if (line.size() < prefix.size() ||
        !TextCodec::EqualsIgnoreCase(line.substr(0, prefix.size()), prefix)) {
        return false;
    }
    size_t begin = line.find_first_not_of(" \t", prefix.size());
    size_t end = line.find_last_not_of(" \t\r\n");
    value = begin == std::string::npos || end < begin ? "" : line.substr(begin, end - begin + 1);
    return true;
}

}  // namespace

struct CHttpFileObject::CopyContext : BodyContext {
    std::string contentRange;  // of the answer being read
    std::string contentEncoding;
    std::string etag;
    std::string lastModified;
    bool notModified = false;  // a 304 to a conditional request
    bool statusChecked = false;
    bool statusOk = false;
    bool startOver = false;    // a partial answer that does not fit: fetch everything
    bool sizeDiffers = false;  // the answer's length is not the announced size
    CHttpFileObject* Self() const { return static_cast<CHttpFileObject*>(owner); }
};

namespace {

// What a failed request tells a user who wants to act on it.
// "bytes first-last/total" → its three numbers; false when it is not that.
bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total) {
    unsigned long long a = 0, b = 0, c = 0;
    int used = 0;
    if (std::sscanf(value.c_str(), "bytes %llu-%llu/%llu%n", &a, &b, &c, &used) != 3 ||
        static_cast<size_t>(used) != value.size() || a > b || b >= c || c > INT64_MAX) {
        return false;
    }
    first = static_cast<int64_t>(a);
    last = static_cast<int64_t>(b);
    total = static_cast<int64_t>(c);
    return true;
}

}  // namespace

ProxyAnswer CHttpFileObject::ResolveProxy(const std::string& url) {
    CLog& log = CLog::Instance();
    ProxyAnswer answer;
    try {
        CProxyInfo& proxyInfo = CProxyInfo::Instance();
        proxyInfo.LoadSettings(CInternet::Instance().Proxy());
        proxyInfo.GetProxyForUrl(url, answer);
        log.Write("PROXY_INFO: connection type => " + std::to_string(answer.accessType));
        log.Write("PROXY_INFO: proxy server => " + CProxyInfo::Masked(answer.proxy));
        log.Write("PROXY_INFO: bypass list => " + answer.bypass);
    } catch (const std::exception& error) {
        log.Write(std::string("PROXY_INFO: no proxy used because of exception ") + error.what());
        answer = ProxyAnswer{};
    }
    return answer;
}

bool CHttpFileObject::ProxyCredentials(CurlSetup& setup) {
    CInternet& internet = CInternet::Instance();
    CInternet::Login login = internet.ProxyCredentials();
    // Asked by the mode of the window on screen (a hidden one asks nobody);
    // before the engine has made one, by the configured mode.
    std::string mode = CRunInfo::Instance().WindowMode();
    if (mode.empty()) {
        mode = CInternet::Instance().RunMode();
    }
    if ((login.userName.empty() || login.password.empty()) &&
        !TextCodec::EqualsIgnoreCase(mode, "hidden")) {
        Credentials typed{login.userName, login.password, false};
        const std::string caption = CLanguage::Instance().GetText(IDS_AUTHENTICATION_TITLE);
        if (DialogService::Current().AskCredentials(caption, typed)) {
            internet.SetProxyCredentials(typed.userName, typed.password);
            login = {typed.userName, typed.password};
            if (typed.save && !CSettings::WriteProxyCredentials(typed.userName, typed.password)) {
                CLog::Instance().Write("PROXY_INFO: the proxy credentials of user " +
                                       typed.userName + " could not be saved");
            }
        }
    }
    if (login.userName.empty() || login.password.empty()) {
        return false;
    }
    setup.proxyUserName = login.userName;
    setup.proxyPassword = login.password;
    return true;
}

size_t CHttpFileObject::OnHeadHeader(char* data, size_t size, size_t count, void* context) {
    auto* source = static_cast<HttpSource*>(context);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        source->lastModified.clear();  // a new answer (after a redirect) begins
    }
    HeaderValue(line, "Last-Modified", source->lastModified);
    return size * count;
}

bool CHttpFileObject::Open(const std::string& location, const std::string& userName,
                           const std::string& password) {
    Close();
    sendCount_.store(0);
    status_.store(0);
    CCurlHandle head;
    if (!UrlParses(location) || !head.Open()) {
        return false;
    }
    auto source = std::make_shared<HttpSource>();
    source->location = location;
    CurlSetup& setup = source->setup;
    setup.url = location;
    setup.protocols = "http,https";
    setup.userName = userName;
    setup.password = password;
    const LowSpeed lowSpeed = LowSpeedLimit();
    SetTimeouts(setup, ServerTimeout(), lowSpeed.bytes, lowSpeed.seconds);
    setup.proxy = ResolveProxy(location);

    const CURLcode result = SendLoop(head, *source);
    source->status = result == CURLE_OK ? head.ResponseCode() : 0;
    status_.store(source->status);
    SetOpenFailure(OpenReason(result, source->status));
    if (IsSuccess(source->status)) {
        // An error page's length is not the file's size: only a 2xx answer has one.
        source->size = head.ContentLength();
        source->modified = head.FileTime();
    } else {
        source->lastModified.clear();
    }
    SetSource(std::move(source));
    return true;
}

CURLcode CHttpFileObject::SendLoop(CCurlHandle& head, HttpSource& source) {
    CURLcode result = CURLE_FAILED_INIT;
    for (int send = 0; send < kMaxSends; ++send) {
        head.Prepare(source.setup);
        head.Set(CURLOPT_NOBODY, 1L);
        head.Set(CURLOPT_HEADERFUNCTION, &CHttpFileObject::OnHeadHeader);
        head.Set(CURLOPT_HEADERDATA, &source);
        result = head.Perform(nullptr);
        sendCount_.fetch_add(1);
        const bool proxyAuth =
            head.ConnectCode() == 407 || (result == CURLE_OK && head.ResponseCode() == 407);
        if (proxyAuth) {
            if (!ProxyCredentials(source.setup)) {
                break;
            }
            continue;
        }
        // Only errors that a new send cannot mend end the loop early.
        if (result == CURLE_OK || CCurlHandle::IsFinalError(result)) {
            break;
        }
    }
    return result;
}

size_t CHttpFileObject::OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* copy = static_cast<CopyContext*>(context);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // a new answer (after a redirect) begins
        copy->contentRange.clear();
        copy->contentEncoding.clear();
        copy->etag.clear();
        copy->lastModified.clear();
    }
    HeaderValue(line, "Content-Range", copy->contentRange);
    HeaderValue(line, "Content-Encoding", copy->contentEncoding);
    HeaderValue(line, "ETag", copy->etag);
    HeaderValue(line, "Last-Modified", copy->lastModified);
    const bool endOfHeaders = length <= 2 && (data[0] == '\r' || data[0] == '\n');
    if (endOfHeaders && !copy->statusChecked) {
        const long status = copy->Self()->copyHandle_.ResponseCode();
        const CurlSetup& setup = static_cast<const HttpSource&>(*copy->job->source).setup;
        // curl follows redirects and answers authentication challenges
        // itself; only the final answer counts (checked after the transfer
        // when it is a challenge that could not be met).
        const bool challenge = (status == 401 && !setup.userName.empty()) ||
                               (status == 407 && !setup.proxyUserName.empty());
        if (status != 0 && status / 100 != 3 && status != 100 && !challenge) {
            if (!copy->Self()->CheckStatus(*copy)) {
                return 0;
            }
        }
    }
    return length;
}

bool CHttpFileObject::CheckStatus(CopyContext& context) {
    CopyJob& job = *context.job;
    context.statusChecked = true;
    const long status = copyHandle_.ResponseCode();
    const int64_t length = copyHandle_.ContentLength();
    if (status == 206 && job.resumeOffset > 0) {
        if (!RangeFits(context)) {
            context.startOver = true;
            return false;
        }
        context.statusOk = true;
        return true;
    }
    if (status == 304 && job.limits.Conditional()) {
        context.statusOk = true;
        context.notModified = true;
        job.size = 0;
        return true;
    }
    if (status != 200) {
        return false;
    }
    // An encoded answer's length is that of its encoded bytes: the decoded
    // ones are held to the announced size as they are written.
    const bool encoded = !context.contentEncoding.empty();
    // A file has one size: an answer of another length than the header
    // request announced is not that file (an error page, a cut or endless
    // body), and this source fails so that the next one is tried.
    if (!encoded && length >= 0 && job.size >= 0 && length != job.size) {
        CLog::Instance().Write("ERROR: the answer for " + job.localPath + " is " +
                               std::to_string(length) + " bytes long where " +
                               std::to_string(job.size) + " were announced");
        context.sizeDiffers = true;
        return false;
    }
    context.statusOk = true;
    if (job.resumeOffset > 0 && !StartOver(job, copyHandle_.FileTime())) {
        context.fileError = true;
        return false;
    }
    if (!encoded && length >= 0) {
        job.size = length;
    }
    return true;
}

bool CHttpFileObject::RangeFits(CopyContext& context) {
    CopyJob& job = *context.job;
    int64_t first = 0, last = 0, total = 0;
    const int64_t length = copyHandle_.ContentLength();
    const bool fits = ParseContentRange(context.contentRange, first, last, total) &&
                      first == job.resumeOffset && last == total - 1 &&
                      (job.size < 0 || total == job.size) &&
                      (length < 0 || length == last - first + 1);
    if (!fits) {
        CLog::Instance().Write(
            "The partial answer for " + job.localPath + " (Content-Range: " + context.contentRange +
            ") does not continue it at " + std::to_string(job.resumeOffset) + ": starting over");
        return false;
    }
    job.size = total;
    return true;
}

bool CHttpFileObject::AcceptBody(BodyContext& context) {
    auto& copy = static_cast<CopyContext&>(context);
    return copy.statusChecked || CheckStatus(copy);
}

CURLcode CHttpFileObject::Fetch(CopyJob& job, CopyContext& context) {
    const auto& source = static_cast<const HttpSource&>(*job.source);
    copyHandle_.Prepare(source.setup);
    std::string range;
    if (job.resumeOffset > 0) {
        // A plain Range (not curl's resume option, which fails on a 200) lets
        // a server that sends the whole file restart the download.
        range = std::to_string(job.resumeOffset) + "-";
        copyHandle_.Set(CURLOPT_RANGE, range.c_str());
        if (!source.lastModified.empty()) {
            copyHandle_.AddHeader("If-Range: " + source.lastModified);
        }
    }
    if (job.limits.compressed) {
        copyHandle_.Set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    }
    if (!job.limits.ifNoneMatch.empty()) {
        copyHandle_.AddHeader("If-None-Match: " + job.limits.ifNoneMatch);
    }
    if (!job.limits.ifModifiedSince.empty()) {
        copyHandle_.AddHeader("If-Modified-Since: " + job.limits.ifModifiedSince);
    }
    copyHandle_.Set(CURLOPT_HEADERFUNCTION, &CHttpFileObject::OnHeader);
    copyHandle_.Set(CURLOPT_HEADERDATA, &context);
    copyHandle_.Set(CURLOPT_WRITEFUNCTION, &CTransferObject::OnBody);
    copyHandle_.Set(CURLOPT_WRITEDATA, static_cast<BodyContext*>(&context));
    CURLcode result = copyHandle_.Perform(job.cancel.get());
    if (!context.statusChecked && result == CURLE_OK) {
        CheckStatus(context);  // an answer without a body
    }
    return result;
}

CHttpFileObject::Answer CHttpFileObject::LastAnswer() const {
    MutexLock lock(answerMutex_);
    return lastAnswer_;
}

void CHttpFileObject::SetLastAnswer(Answer answer) {
    MutexLock lock(answerMutex_);
    lastAnswer_ = std::move(answer);
}

void CHttpFileObject::Copy(CopyJob& job) {
    const auto& source = static_cast<const HttpSource&>(*job.source);
    SetLastAnswer({});
    if (job.size >= 0 && job.size == job.resumeOffset && IsSuccess(source.status)) {
        // Everything is here already (or the file is empty): nothing to fetch.
        EndCopy(job, true, false);
        return;
    }
    CopyContext context;
    context.owner = this;
    context.job = &job;
    CURLcode result = Fetch(job, context);
    if (context.startOver && !copyHandle_.Cancelled()) {
        // Never appended: the partial file is emptied and fetched whole, once.
        job.size = source.size;
        if (!StartOver(job, source.modified)) {
            context.fileError = true;
        } else {
            context = CopyContext{};
            context.owner = this;
            context.job = &job;
            result = Fetch(job, context);
        }
    }
    const bool cancelled = context.cancelled || copyHandle_.Cancelled();
    SetLastAnswer(
        {copyHandle_.ResponseCode(), context.notModified, context.etag, context.lastModified});
    if (!context.statusOk && !cancelled) {
        // No usable answer: the copy never started, so no STEP_ID follows.
        // A file made for this answer alone goes; a partial one of an
        // earlier run stays for a source that announces its size.
        if (context.sizeDiffers && job.resumeOffset == 0) {
            job.target.Remove();
        }
        CloseLocal(job);
        const long status = copyHandle_.ResponseCode();
        PostToOwner(ERROR_ID, ERROR_COPYFILE,
                    status >= 100 && status <= 599 ? status : CCurlHandle::ReasonOf(result));
        return;
    }
    if (result != CURLE_OK && job.reason == REASON_UNKNOWN) {
        job.reason = CCurlHandle::ReasonOf(result);
    }
    if (context.fileError && job.stop == Stop::kNone) {
        job.stop = Stop::kFileError;
    }
    EndCopy(job, result == CURLE_OK || job.stop == Stop::kKeptAll, cancelled);
}

}  // namespace kivora
