// CLogReader: the update's log (UTF-16LE, as CLog writes it) read back as
// text for the log viewer and the windowless -log run.
//
// Decoding never fails: a missing byte-order mark is accepted, an odd last
// byte and unpaired surrogates become U+FFFD, and the text ends at the first
// zero character. A log larger than kShownBytes is shown from the first line
// that starts within its last kShownBytes, under a line that says so.
//
// Threads: any; the class holds no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivora {

class CLogReader {
  public:
    static constexpr uint64_t kShownBytes = 8 * 1024 * 1024;
    static constexpr const char* kCutNotice = "[Only the end of the log is shown: its last 8 MiB.]";

    // The log's text; nothing when the file is missing, not a plain file
    // (a link is not followed) or unreadable.
    static std::optional<std::string> Read(const std::string& path,
                                           uint64_t shownBytes = kShownBytes);
    // UTF-16LE bytes (with or without the mark) to UTF-8.
    static std::string Decode(std::string_view bytes);
};

}  // namespace kivora
