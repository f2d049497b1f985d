// CCurlShare: the one libcurl share of the process (a run), through which
// every easy handle - the header requests on the task threads and the copies
// on the transfer threads - takes its connections, TLS sessions and name
// look-ups from a common cache. A run's description, signature and downloads
// from one server then go over the connections already open instead of a
// new one (and a new TLS handshake) per request.
//
// The share is made on first use and kept to the end of the process: easy
// handles may still be attached to it while static objects go, and libcurl
// refuses to free a share in use.
//
// Threads: any; libcurl calls the lock functions from whichever thread
// transfers, one mutex per kind of shared data.
#pragma once

#include <curl/curl.h>

namespace kivora {

class CCurlShare {
  public:
    // The share; null when libcurl cannot be loaded or cannot make one
    // (each handle then keeps its own connections).
    static CURLSH* Get();

  private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void*);
    static void Unlock(CURL*, curl_lock_data data, void*);
};

}  // namespace kivora
