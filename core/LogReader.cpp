/*
 * Reads a log back as UTF-8. Read() loads a small file whole and only the tail of a large one,
 * drops the partial first line of that tail, and passes the bytes to Decode().
 */
#include "core/LogReader.h"

#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// From the first line start after `bytes` begins mid-file; the cut is on an
// even offset from the file's start, so units stay aligned.
std::string_view FromLineStart(std::string_view bytes) {
    // Steps by whole units, since a lone 0x0A byte may be half of another character: 0A 01 is
    // U+010A, not a line end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == '\n' && bytes[i + 1] == '\0') {
            return bytes.substr(i + 2);
        }
    }
    return {};
}

}  // namespace

std::string CLogReader::Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: AC 20 gives 0x20AC. The casts prevent sign extension of bytes from 0x80
        // up.
        const char16_t unit = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) {
            return TextCodec::Utf16ToUtf8(units);
        }
        units += unit;
    }
    std::string text = TextCodec::Utf16ToUtf8(units);
    if (bytes.size() % 2 != 0) {
        TextCodec::AppendUtf8(kReplacement, text);
    }
    return text;
}

std::optional<std::string> CLogReader::Read(const std::string& path, uint64_t shownBytes) {
    File file = File::Open(path, File::kRead | File::kNonBlocking);
    std::optional<FileStatus> status = file.IsOpen() ? file.Status() : std::nullopt;
    // Checked on the opened file, so the answer concerns the same file that is read next.
    if (!status || status->type != FileType::kRegular) {
        return std::nullopt;
    }
    const uint64_t size = static_cast<uint64_t>(status->size);
    if (size <= shownBytes) {
        std::optional<std::string> bytes = file.ReadToEnd();
        return bytes ? std::optional(Decode(*bytes)) : std::nullopt;
    }
    // An even start keeps the UTF-16 units aligned.
    const uint64_t start = (size - shownBytes + 1) & ~uint64_t{1};
    // Rounded up to even: size 101 with 10 shown bytes starts at 92 and reads nine.
    if (!file.SeekTo(static_cast<int64_t>(start))) {
        return std::nullopt;
    }
    std::optional<std::string> tail = file.ReadToEnd();
    if (!tail) {
        return std::nullopt;
    }
    return std::string(kCutNotice) + "\r\n" + Decode(FromLineStart(*tail));
}

}  // namespace kivora
