// Conversions between the program's UTF-8 text and UTF-16 where a file format
// asks for it. Invalid input never throws: bad sequences become U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

    // Two hexadecimal digits per byte.
    static std::string ToHex(std::string_view bytes, bool upperCase = false);
    // Digits of either case; nullopt for an odd length or any other character.
    static std::optional<std::string> FromHex(std::string_view hex);
    // Every occurrence of `from` in one left-to-right pass: inserted text is
    // never searched again. An empty `from` changes nothing.
    static std::string ReplaceAll(std::string_view text, std::string_view from,
                                  std::string_view to);
    // How many times `what` occurs without overlapping (0 for an empty `what`).
    static size_t Count(std::string_view text, std::string_view what);
};

}  // namespace kivora
