/*
 * Encodes description text as UTF-16LE and captures the log as UTF-8 lines. The log is one
 * process-wide instance, so captures must not overlap; whichever comes first, reading the lines or
 * destruction, closes it.
 */
#include "tests/support/DescriptionTestUtil.h"

#include "core/Log.h"
#include "platform/TextCodec.h"

namespace kivora::test {

std::string Utf16File(const std::string& utf8, bool byteOrderMark) {
    return (byteOrderMark ? std::string("\xFF\xFE") : std::string()) +
           TextCodec::Utf8ToUtf16LeBytes(utf8);
}

DescriptionLogCapture::DescriptionLogCapture() {
    open_ = CLog::Instance().Open((dir_ / "log.txt").string(), false);
}

DescriptionLogCapture::~DescriptionLogCapture() {
    if (open_) {
        CLog::Instance().Close();
    }
}

std::vector<std::string> DescriptionLogCapture::Lines() {
    if (open_) {
        CLog::Instance().Close();
        open_ = false;
    }
    std::string bytes = TempDir::Read(dir_ / "log.txt");
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.erase(0, 2);
    }
    std::string text = TextCodec::Utf16LeBytesToUtf8(bytes);
    std::vector<std::string> lines;
    // A line counts once its CRLF is there: "a\r\nb" yields just "a". A second call reads the same
    // file again.
    for (size_t begin = 0, end; (end = text.find("\r\n", begin)) != std::string::npos;
         begin = end + 2) {
        lines.push_back(text.substr(begin, end - begin));
    }
    return lines;
}

}  // namespace kivora::test
