// The resume file beside a partial download ("<local path>.rsm") and the time
// texts of remote sources.
//
// A resume file holds the source's modification stamp "%Y%m%d%H%M%S" in local
// time as UTF-16LE without byte-order mark or terminator (28 bytes). A source
// whose modification time is unknown has the stamp "19700101000000", which
// never allows a resume. Threads: any.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivora {

class CResumeFile {
  public:
    static constexpr const char* kUnknownStamp = "19700101000000";
    static constexpr const char* kUnknownDate = "1970-01-01";
    static constexpr const char* kUnknownDateTime = "1970-01-01/00:00:00";

    static constexpr const char* kSuffix = ".rsm";
    // A resume file is read only up to this size; a larger one is no stamp.
    static constexpr uint64_t kMaxBytes = 64;

    static std::string PathFor(const std::string& localPath) { return localPath + kSuffix; }

    // `unixTime` in seconds since the epoch; 0 (or less) means unknown.
    static std::string Stamp(int64_t unixTime);
    static std::string DateText(int64_t unixTime);      // "%04d-%02d-%02d"
    static std::string DateTimeText(int64_t unixTime);  // "%04d-%02d-%02d/%02d:%02d:%02d"

    // The stamp stored in `resumePath`; nothing when it is missing, a link or
    // unreadable.
    static std::optional<std::string> Read(const std::string& resumePath);
    // Creates or truncates `resumePath` with `stamp` (a link there is not
    // followed); false on a file error.
    static bool Write(const std::string& resumePath, const std::string& stamp);
};

}  // namespace kivora
