/*
 * Loads libcurl at run time and hands out one table of its function addresses. The first call of
 * Get() runs the whole sequence: OpenSSL first, then the library, the function addresses and
 * libcurl's global initialisation. Later calls return the stored pointer. A null result is stored
 * too, so a failed load is not tried again in the same process.
 */
#include "transfer/CurlLibrary.h"

#include "core/Log.h"
#include "platform/CryptoLibrary.h"
#include "platform/SharedLibrary.h"

namespace kivora {
namespace {

// The library's ABI name, as the program would have linked it.
constexpr const char* kLibraryFile = "libcurl.so.4";

}  // namespace

const CCurlLibrary* CCurlLibrary::Get() {
    // Made once, however many threads ask first.
    static const CCurlLibrary* const library = []() -> const CCurlLibrary* {
        // Static, so the address handed out stays good after the lambda returns.
        static CCurlLibrary loaded;
        // OpenSSL (libcurl's TLS) first, so it starts as CryptoLibrary says.
        CryptoLibrary::Get();
        std::string error;
        if (!loaded.Load(error)) {
            CLog::Instance().Write("libcurl could not be loaded: " + error);
            return nullptr;
        }
        // Runs only after a complete Load() and before the pointer is published, so no caller of
        // Get() can use an easy handle ahead of the global set-up.
        loaded.globalInit(CURL_GLOBAL_DEFAULT);
        return &loaded;
    }();
    return library;
}

bool CCurlLibrary::Load(std::string& error) {
    void* library = SharedLibrary::LoadSystem(kLibraryFile, error);
    if (!library) {
        return false;
    }
    // The chain stops at the first function that fails to bind and leaves the later pointers null.
    // Get() then returns null, so a half-filled table never reaches its callers.
    const bool complete = SharedLibrary::Bind(library, "curl_global_init", globalInit) &&
                          SharedLibrary::Bind(library, "curl_easy_init", easyInit) &&
                          SharedLibrary::Bind(library, "curl_easy_cleanup", easyCleanup) &&
                          SharedLibrary::Bind(library, "curl_easy_reset", easyReset) &&
                          SharedLibrary::Bind(library, "curl_easy_setopt", easySetopt) &&
                          SharedLibrary::Bind(library, "curl_easy_perform", easyPerform) &&
                          SharedLibrary::Bind(library, "curl_easy_getinfo", easyGetinfo) &&
                          SharedLibrary::Bind(library, "curl_slist_append", slistAppend) &&
                          SharedLibrary::Bind(library, "curl_slist_free_all", slistFreeAll) &&
                          SharedLibrary::Bind(library, "curl_url", url) &&
                          SharedLibrary::Bind(library, "curl_url_cleanup", urlCleanup) &&
                          SharedLibrary::Bind(library, "curl_url_set", urlSet) &&
                          SharedLibrary::Bind(library, "curl_url_get", urlGet) &&
                          SharedLibrary::Bind(library, "curl_free", freeMemory) &&
                          SharedLibrary::Bind(library, "curl_share_init", shareInit) &&
                          SharedLibrary::Bind(library, "curl_share_setopt", shareSetopt);
    if (!complete) {
        error = std::string(kLibraryFile) + " lacks a function the updater uses";
    }
    return complete;
}

}  // namespace kivora
