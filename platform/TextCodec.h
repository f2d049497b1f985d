// Conversions between the program's UTF-8 text and UTF-16 where a file format
// asks for it. Invalid input never throws: bad sequences become U+FFFD.
#pragma once

#include <string>

namespace kivora {

class TextCodec {
  public:
    static std::u16string Utf8ToUtf16(const std::string& text);
    static std::string Utf16ToUtf8(const std::u16string& text);

    // UTF-16LE bytes (no byte-order mark) and back. An odd trailing byte is
    // ignored when decoding.
    static std::string Utf8ToUtf16LeBytes(const std::string& text);
    static std::string Utf16LeBytesToUtf8(const std::string& bytes);

    // Appends one code point as UTF-8.
    static void AppendUtf8(char32_t codePoint, std::string& out);

    static std::string ToLower(std::string text);  // ASCII letters only
    static std::string ToUpper(std::string text);  // ASCII letters only
    static bool EqualsIgnoreCase(const std::string& a, const std::string& b);
    // Every byte but letters, digits and "-._~" as %XX (as in URLs).
    static std::string PercentEncode(const std::string& text);
};

}  // namespace kivora
