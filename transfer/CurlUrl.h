// CCurlUrl: a location parsed by libcurl's URL parser, so the parts the
// updater looks at are read exactly as the transfer will read them.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace kivora {

class CCurlLibrary;

class CCurlUrl {
  public:
    // `flags` as curl_url_set() takes them (CURLU_NON_SUPPORT_SCHEME ...).
    explicit CCurlUrl(const std::string& location, unsigned int flags = 0);
    ~CCurlUrl();
    CCurlUrl(const CCurlUrl&) = delete;
    CCurlUrl& operator=(const CCurlUrl&) = delete;

    // False when the location is no URL, or libcurl is not available.
    bool Parsed() const { return parsed_; }
    // The part, or nothing when the URL has none (or did not parse).
    std::optional<std::string> Part(CURLUPart part, unsigned int flags = 0) const;

  private:
    const CCurlLibrary* curl_ = nullptr;
    CURLU* url_ = nullptr;
    bool parsed_ = false;
};

}  // namespace kivora
