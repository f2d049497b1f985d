/*
 * Owns one libcurl URL handle: the constructor parses the location, Part() copies single
 * components out, and the destructor releases the handle.
 */
#include "transfer/CurlUrl.h"

#include "transfer/CurlLibrary.h"

namespace kivora {

CCurlUrl::CCurlUrl(const std::string& location, unsigned int flags) : curl_(CCurlLibrary::Get()) {
    if (!curl_) {
        return;
    }
    url_ = curl_->url();
    parsed_ = url_ && curl_->urlSet(url_, CURLUPART_URL, location.c_str(), flags) == CURLUE_OK;
}

CCurlUrl::~CCurlUrl() {
    // url_ is set only when curl_ is, so this test covers both.
    if (url_) {
        curl_->urlCleanup(url_);
    }
}

std::optional<std::string> CCurlUrl::Part(CURLUPart part, unsigned int flags) const {
    if (!parsed_) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (curl_->urlGet(url_, part, &text, flags) != CURLUE_OK || !text) {
        return std::nullopt;
    }
    // libcurl allocated the text, so it is copied and then released with libcurl's own free.
    std::string value = text;
    curl_->freeMemory(text);
    return value;
}

}  // namespace kivora
