/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, and offers byte-wise helpers
 * for case, hex, percent-encoding and replacement. Both directions meet in a char32_t: DecodeUtf8
 * produces it from bytes, EncodeUtf8Unit writes it back as bytes, and the UTF-16 side splits or
 * joins surrogate pairs around it. The little-endian byte forms are thin layers over the same two
 * conversions. No state is shared, and the letter rules are plain ASCII ranges, independent of the
 * locale.
 */
#include "platform/TextCodec.h"

#include <cstdint>

namespace kivora {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; malformed input gives U+FFFD.
char32_t DecodeUtf8(const std::string& s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i++);
    if (c < 0x80) {
        return c;
    }
    // The number of continuation bytes follows from the lead byte. 0x80 to 0xC1 give -1: they are
    // continuation bytes or could only start an overlong form. 0xF8 and above fall into the 2 case
    // here, which is why the next test names them again.
    int extra = (c >= 0xF0 && c < 0xF8) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : -1;
    if (extra < 0 || c >= 0xF8) {
        return kReplacement;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. For E2
    // 82 AC it leaves 2, then the loop makes 0x82 and finally 0x20AC.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed, so E2 41 gives U+FFFD and then "A".
        // The lead byte is already passed, so callers always move forward.
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) {
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    // The smallest value each length may carry, indexed by the extra bytes. E0 80 80 decodes to 0,
    // below 0x800, and is rejected as overlong.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    return cp;
}

// Picks the shortest form by range; U+00E9 becomes C3 A9. It does not check the value, so
// Utf16ToUtf8 replaces lone surrogates before calling it.
void EncodeUtf8Unit(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string TextCodec::Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    // Enough for any input: a sequence never yields more units than it has bytes, as four bytes
    // give at most two units.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = DecodeUtf8(text, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
            // give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string TextCodec::Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The length test comes before text[i + 1] is looked at, so a high surrogate at the very
        // end falls to the next branch and is replaced.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is used up here; without this step it would be seen again as a lone
            // surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        EncodeUtf8Unit(cp, out);
    }
    return out;
}

std::string TextCodec::Utf8ToUtf16LeBytes(const std::string& text) {
    std::u16string wide = Utf8ToUtf16(text);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t unit : wide) {
        // The low byte goes first whatever the machine's byte order: 0x20AC becomes AC 20.
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

std::string TextCodec::Utf16LeBytesToUtf8(const std::string& bytes) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Without the unsigned casts a byte such as 0xAC could be sign-extended and spoil the high
        // half.
        wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return Utf16ToUtf8(wide);
}

void TextCodec::AppendUtf8(char32_t codePoint, std::string& out) {
    EncodeUtf8Unit(codePoint, out);
}

std::string TextCodec::ToLower(std::string text) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they pass through unchanged.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string TextCodec::ToUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string TextCodec::PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Reading bytes as unsigned keeps c >> 4 within 0 to 15. A space becomes %20, and U+00E9
    // becomes %C3%A9, one group per byte.
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool TextCodec::EqualsIgnoreCase(const std::string& a, const std::string& b) {
    // Folding ASCII never changes the length, so differing sizes settle the answer without making
    // copies.
    return a.size() == b.size() && ToLower(a) == ToLower(b);
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string TextCodec::ToHex(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Empty input is valid and gives an empty string, not nullopt. "4a" gives 4 << 4 | 10, the byte
// 0x4A.
std::optional<std::string> TextCodec::FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high << 4 | low);
    }
    return out;
}

std::string TextCodec::ReplaceAll(std::string_view text, std::string_view from,
                                  std::string_view to) {
    // An empty pattern would match at start without moving it, and the loop would never end.
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        // The search resumes in the source text after the match: "aaa" with "aa" replaced by "b"
        // gives "ba".
        start = at + from.size();
    }
    out.append(text, start, std::string_view::npos);
    return out;
}

// Steps over each whole match, so "aaaa" holds "aa" twice, not three times.
size_t TextCodec::Count(std::string_view text, std::string_view what) {
    if (what.empty()) {
        return 0;
    }
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

}  // namespace kivora
