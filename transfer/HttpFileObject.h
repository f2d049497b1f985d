// CHttpFileObject: transfers from http and https URLs.
//
// Open() asks the server with a HEAD request (never the body), running the
// send loop: at most 5 sends; a proxy's 407 is answered with the stored proxy
// credentials or, outside the hidden mode, with the credentials dialog. The
// HEAD answer gives the size (Content-Length of a 2xx answer) and the
// modification time (Last-Modified), which is also the resume stamp.
// The copy sends a GET; a resumed copy asks for the rest with a Range that
// only holds while Last-Modified is unchanged (If-Range), and starts over
// when the server sends the whole file (200), or once, with a fresh request,
// when its partial answer (206) does not continue the partial file exactly.
//
// A copy with TransferLimits::compressed asks for gzip or deflate and counts
// the decoded bytes (an encoded answer's length is not compared with the
// header request's); one with validators asks conditionally, and a 304
// answer ends it as complete with nothing written. LastAnswer() tells the
// owner which it was and the validators that came.
//
// Threads: Open() and the getters on the caller's thread, the copy on the
// object's thread (see CTransferObject).
#pragma once

#include <atomic>
#include <string>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

#include "transfer/CurlHandle.h"
#include "transfer/TransferObject.h"

namespace kivora {

class CHttpFileObject : public CTransferObject {
  public:
    struct HttpSource : Source {
        CurlSetup setup;           // URL, credentials, proxy as the open used them
        long status = 0;           // status of the HEAD answer; 0 when none came
        std::string lastModified;  // the Last-Modified header as sent
    };

    bool Open(const std::string& location, const std::string& userName,
              const std::string& password) override;

    // Sends of the last Open(), for diagnostics.
    int SendCount() const { return sendCount_.load(); }
    // Status of the last Open()'s answer; 0 when none came.
    long Status() const { return status_.load(); }

    // The answer of the last copy that ended, for its owner (read after its
    // STEP_ID). Any thread.
    struct Answer {
        long status = 0;           // 0 when none came
        bool notModified = false;  // 304 to a conditional request
        std::string etag;          // validators of a 200 answer, as sent
        std::string lastModified;
    };
    Answer LastAnswer() const EXCLUDES(answerMutex_);

  protected:
    void Copy(CopyJob& job) override;

  private:
    struct CopyContext;
    bool AcceptBody(BodyContext& context) override;
    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnHeadHeader(char* data, size_t size, size_t count, void* context);

    ProxyAnswer ResolveProxy(const std::string& url);
    // HEAD requests until an answer other than a met 407 comes, at most 5.
    CURLcode SendLoop(CCurlHandle& head, HttpSource& source);
    bool ProxyCredentials(CurlSetup& setup);
    bool CheckStatus(CopyContext& context);
    // A 206 answer continues the partial file only when its Content-Range
    // starts exactly at the partial file's end, runs to the end and gives
    // the announced total.
    bool RangeFits(CopyContext& context);
    CURLcode Fetch(CopyJob& job, CopyContext& context);

    void SetLastAnswer(Answer answer) EXCLUDES(answerMutex_);

    std::atomic<int> sendCount_{0};
    mutable Mutex answerMutex_;
    Answer lastAnswer_ GUARDED_BY(answerMutex_);
    std::atomic<long> status_{0};
    CCurlHandle copyHandle_;  // object's thread only; keeps the connection between copies
};

}  // namespace kivora
