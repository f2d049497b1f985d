// CDescriptionTerms: what a signed update description says about itself in
// UPDATEINFO/GENERAL - the application it is for (APPNAME), when it was
// published (PUBLISHED) and until when it may be taken (EXPIRES), times in
// UTC as "YYYY-MM-DDTHH:MM:SSZ". A signature only proves who wrote a
// description; these terms keep a valid one from being used for another
// application of the same vendor or replayed after its time.
//
// Only EXPIRES bounds the time: a description published "in the future" by
// the machine's clock is taken, so a clock that runs late does not block
// updates.
//
// Threads: any (no shared state).
#pragma once

#include <string>

namespace kivora {

class CDescriptionTerms {
  public:
    std::string appName;
    std::string published;  // empty when missing or not a UTC time
    std::string expires;    // empty when missing or not a UTC time

    // The terms of the description file at `path` (decrypted first when it
    // is an "enc" container); empty ones when it does not read.
    static CDescriptionTerms Read(const std::string& path, const std::string& decryptionKey);
    // The reason a description with these terms is refused for
    // `application` at the UTC time `now`; empty when the terms hold.
    std::string Refusal(const std::string& application, const std::string& now) const;

    // True for a text of the form "YYYY-MM-DDTHH:MM:SSZ", which orders
    // like the times it names.
    static bool IsUtcTime(const std::string& text);
    // The machine's clock in that form.
    static std::string UtcNow();
};

}  // namespace kivora
