/*
 * Builds the process's one libcurl share in a function-local static, so threads that ask at the
 * same time wait for a single construction; a null result is kept as well. Lock() and Unlock()
 * pick their mutex by the kind of data.
 */
#include "transfer/CurlShare.h"

#include <mutex>

#include "transfer/CurlLibrary.h"

namespace kivora {
namespace {

// One per curl_lock_data value libcurl may ask for (they are small numbers).
std::mutex& LockFor(curl_lock_data data) {
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    const int index = static_cast<int>(data);
    // A value outside the array falls back to mutex 0. Both callbacks choose through this
    // function, so an unlock reaches the mutex its lock took.
    return locks[index >= 0 && index < CURL_LOCK_DATA_LAST ? index : 0];
}

}  // namespace

void CCurlShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void*) {
    LockFor(data).lock();
}

void CCurlShare::Unlock(CURL*, curl_lock_data data, void*) {
    LockFor(data).unlock();
}

CURLSH* CCurlShare::Get() {
    static CURLSH* const share = []() -> CURLSH* {
        const CCurlLibrary* curl = CCurlLibrary::Get();
        CURLSH* made = curl ? curl->shareInit() : nullptr;
        if (!made) {
            return nullptr;
        }
        curl->shareSetopt(made, CURLSHOPT_LOCKFUNC, &CCurlShare::Lock);
        curl->shareSetopt(made, CURLSHOPT_UNLOCKFUNC, &CCurlShare::Unlock);
        for (curl_lock_data data :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
            curl->shareSetopt(made, CURLSHOPT_SHARE, data);
        }
        return made;
    }();
    return share;
}

}  // namespace kivora
