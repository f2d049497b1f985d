// CCurlLibrary: libcurl, loaded when the first transfer needs it instead of
// when the program starts. libcurl brings about thirty libraries of its own
// (TLS, Kerberos, LDAP, SSH, IDN ...); loaded at start they would delay
// every run, and a windowed run's toolkit would be looked up past them, so
// its first window would come later. The members are libcurl's own
// functions, called through their addresses.
//
// Needs libcurl 7.84 or later: its global initialisation is thread-safe
// there, so the first transfer may start it on any thread.
//
// Threads: any.
#pragma once

#include <curl/curl.h>

#include <string>

namespace kivora {

class CCurlLibrary {
  public:
    // libcurl loaded and initialised; null when it cannot be loaded (the
    // reason is logged once).
    static const CCurlLibrary* Get();

    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_reset) easyReset = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_url_get) urlGet = nullptr;
    decltype(&::curl_free) freeMemory = nullptr;
    decltype(&::curl_share_init) shareInit = nullptr;
    decltype(&::curl_share_setopt) shareSetopt = nullptr;

  private:
    CCurlLibrary() = default;
    // Loads the library and takes every function; false with `error` set
    // when one is missing.
    bool Load(std::string& error);
};

}  // namespace kivora
