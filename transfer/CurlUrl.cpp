#include "transfer/CurlUrl.h"

#include "transfer/CurlLibrary.h"

namespace kivora {

CCurlUrl::CCurlUrl(const std::string& location, unsigned int flags) {
    const CCurlLibrary* curl = CCurlLibrary::Get();
    if (!curl) {
        return;
    }
    url_ = curl->url();
    parsed_ = url_ && curl->urlSet(url_, CURLUPART_URL, location.c_str(), flags) == CURLUE_OK;
}

CCurlUrl::~CCurlUrl() {
    if (url_) {
        CCurlLibrary::Get()->urlCleanup(url_);
    }
}

std::optional<std::string> CCurlUrl::Part(CURLUPart part, unsigned int flags) const {
    if (!parsed_) {
        return std::nullopt;
    }
    const CCurlLibrary* curl = CCurlLibrary::Get();
    char* text = nullptr;
    if (curl->urlGet(url_, part, &text, flags) != CURLUE_OK || !text) {
        return std::nullopt;
    }
    std::string value = text;
    curl->freeMemory(text);
    return value;
}

}  // namespace kivora
