/*
 * Turns the parts of a zip archive into byte ranges of the file and looks for two that intersect.
 * The end record, found by scanning back from the end of the file, gives the directory's place;
 * each directory entry leads to a local header and from there to the end of its data. Structures
 * that cannot be read are dropped and not reported, so false means only that no overlap was found.
 */
#include "install/ZipBombCheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kivora {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr int64_t kEndRecord = 22;
constexpr int64_t kMaxComment = 0xFFFF;
constexpr int64_t kCentralHeader = 46;
constexpr int64_t kLocalHeader = 30;
constexpr uint32_t kFull32 = 0xFFFFFFFF;

// Reads `width` bytes from `at` as a little-endian number: 50 4b 05 06 gives 0x06054b50. Bytes
// past the end of the string count as zero, and `width` must not exceed 8, or the shift would
// leave the 64-bit result.
uint64_t Little(const std::string& bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
        value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// A result holds exactly `length` bytes: short reads are continued, and meeting the end of the
// file early gives nullopt, so callers can pick fields at fixed places in it.
std::optional<std::string> ReadAt(const File& file, int64_t offset, int64_t length) {
    if (offset < 0 || length < 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    int64_t done = 0;
    while (done < length) {
        const int64_t got =
            file.ReadAt(offset + done, bytes.data() + done, static_cast<size_t>(length - done));
        if (got <= 0) {
            return std::nullopt;
        }
        done += got;
    }
    return bytes;
}

struct Directory {
    int64_t start = 0;  // of the central directory, in the file
    int64_t size = 0;
    uint64_t entries = 0;
    int64_t shift = 0;  // bytes in front of the archive (a self-extractor)
};

// The end record nearest the end of the file, as minizip looks for it.
std::optional<int64_t> FindEnd(const File& file, int64_t fileSize) {
    const int64_t window = std::min(fileSize, kEndRecord + kMaxComment);
    const std::optional<std::string> tail = ReadAt(file, fileSize - window, window);
    if (!tail) {
        return std::nullopt;
    }
    // The last place where a whole record fits is tried first; with no archive comment that is
    // fileSize - 22. A file under 22 bytes makes the start negative and the loop is skipped.
    for (int64_t i = window - kEndRecord; i >= 0; --i) {
        if (Little(*tail, static_cast<size_t>(i), 4) == kEndSignature) {
            return fileSize - window + i;
        }
    }
    return std::nullopt;
}

std::optional<Directory> ReadDirectory(const File& file, int64_t fileSize) {
    const std::optional<int64_t> end = FindEnd(file, fileSize);
    const std::optional<std::string> record = end ? ReadAt(file, *end, kEndRecord) : std::nullopt;
    if (!record) {
        return std::nullopt;
    }
    Directory dir;
    dir.entries = Little(*record, 10, 2);
    dir.size = static_cast<int64_t>(Little(*record, 12, 4));
    dir.start = static_cast<int64_t>(Little(*record, 16, 4));
    int64_t directoryEnd = *end;
    const std::optional<std::string> locator = ReadAt(file, *end - 20, 20);
    if (locator && Little(*locator, 0, 4) == kZip64LocatorSignature) {
        const auto at = static_cast<int64_t>(Little(*locator, 8, 8));
        const std::optional<std::string> zip64 = ReadAt(file, at, 56);
        if (!zip64 || Little(*zip64, 0, 4) != kZip64EndSignature) {
            return std::nullopt;
        }
        dir.entries = Little(*zip64, 32, 8);
        dir.size = static_cast<int64_t>(Little(*zip64, 40, 8));
        dir.start = static_cast<int64_t>(Little(*zip64, 48, 8));
        directoryEnd = at;
    }
    // The directory ends where the end record, or the zip64 one, begins, so a gap is data in front
    // of the archive. With start 500, size 100 and the end record at 1600, the shift is 1000 and
    // the directory really starts at 1500.
    dir.shift = directoryEnd - (dir.start + dir.size);
    if (dir.size < 0 || dir.start < 0 || dir.shift < 0) {
        return std::nullopt;
    }
    dir.start += dir.shift;
    return dir;
}

// The 64-bit values of a zip64 extra field stand in for the 32-bit ones that
// are all ones, in this order.
void ApplyZip64(const std::string& extra, uint64_t& uncompressed, uint64_t& compressed,
                uint64_t& offset) {
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint64_t id = Little(extra, at, 2);
        const size_t length = static_cast<size_t>(Little(extra, at + 2, 2));
        size_t field = at + 4;
        if (id == kZip64ExtraId) {
            // A value that is not all ones takes no room in the field. If just the offset is all
            // ones, the first 8 bytes belong to it.
            for (uint64_t* value : {&uncompressed, &compressed, &offset}) {
                if (*value == kFull32 && field + 8 <= at + 4 + length) {
                    *value = Little(extra, field, 8);
                    field += 8;
                }
            }
            return;
        }
        at += 4 + length;
    }
}

using Span = std::pair<int64_t, int64_t>;  // [first, end) in the file

std::vector<Span> EntrySpans(const File& file, const Directory& dir) {
    std::vector<Span> spans;
    int64_t at = dir.start;
    const int64_t directoryEnd = dir.start + dir.size;
    // The entry count comes from the file; the second condition keeps a huge count from running
    // past the directory.
    for (uint64_t i = 0; i < dir.entries && at + kCentralHeader <= directoryEnd; ++i) {
        const std::optional<std::string> header = ReadAt(file, at, kCentralHeader);
        if (!header || Little(*header, 0, 4) != kCentralSignature) {
            break;
        }
        const auto nameLength = static_cast<int64_t>(Little(*header, 28, 2));
        const auto extraLength = static_cast<int64_t>(Little(*header, 30, 2));
        const auto commentLength = static_cast<int64_t>(Little(*header, 32, 2));
        uint64_t compressed = Little(*header, 20, 4);
        uint64_t uncompressed = Little(*header, 24, 4);
        uint64_t offset = Little(*header, 42, 4);
        const std::optional<std::string> extra =
            ReadAt(file, at + kCentralHeader + nameLength, extraLength);
        ApplyZip64(extra.value_or(std::string()), uncompressed, compressed, offset);
        at += kCentralHeader + nameLength + extraLength + commentLength;

        const int64_t local = static_cast<int64_t>(offset) + dir.shift;
        const std::optional<std::string> head = ReadAt(file, local, kLocalHeader);
        // The limit on `compressed` keeps the sum for the span's end from overflowing.
        if (!head || Little(*head, 0, 4) != kLocalSignature || compressed > INT64_MAX / 2) {
            continue;  // minizip refuses this entry when it is read
        }
        // Name and extra lengths are taken from the local header, as they can differ from the
        // directory's. A header at 0 with a 5-byte name, no extra field and 100 compressed bytes
        // gives the span [0, 135).
        const int64_t data = local + kLocalHeader + static_cast<int64_t>(Little(*head, 26, 2)) +
                             static_cast<int64_t>(Little(*head, 28, 2));
        spans.emplace_back(local, data + static_cast<int64_t>(compressed));
    }
    return spans;
}

}  // namespace

bool CZipBombCheck::HasOverlaps(const File& archive, std::string& why) {
    const std::optional<FileStatus> status = archive.Status();
    const std::optional<Directory> dir =
        status ? ReadDirectory(archive, status->size) : std::nullopt;
    if (!dir) {
        return false;
    }
    std::vector<Span> spans = EntrySpans(archive, *dir);
    spans.emplace_back(dir->start, dir->start + dir->size);
    std::sort(spans.begin(), spans.end());
    // With the spans in order of their start, one that reaches into a later span also reaches into
    // the next, so comparing neighbours is enough. Spans that only touch, such as [0, 135) and
    // [135, 200), pass.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            why = "overlapping data at offsets " + std::to_string(spans[i - 1].first) + " and " +
                  std::to_string(spans[i].first);
            return true;
        }
    }
    return false;
}

}  // namespace kivora
