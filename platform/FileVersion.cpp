/*
 * Finds a package note in an ELF file and turns its JSON text into version parts and strings. Read
 * and Parse differ only in where the bytes come from: each hands FromReader a callback that
 * delivers an exact range or fails. From there ElfReader locates the section, FindNote picks the
 * note, ReadJsonStrings collects the string values and ParseVersionParts splits the version.
 * Offsets and sizes come from the file itself, so they are checked against its real length or a
 * fixed limit before use, and a failed check gives an empty result.
 */
#include "platform/FileVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <nlohmann/json.hpp>

namespace kivora {
namespace {

constexpr const char* kSectionName = ".note.package";
constexpr uint32_t kNoteType = 0xcafe1a7e;
constexpr uint64_t kMaxNoteSize = uint64_t{64} * 1024;
constexpr uint64_t kMaxSections = 65536;

// Reads `size` bytes at `offset` into `out`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint64_t size, std::string& out)>;

// Section() must run first: it sets the class, byte order and section table position that the
// other methods depend on. FindNote also relies on this, as it decodes the note through Number()
// of the same reader.
class ElfReader {
  public:
    explicit ElfReader(ReadAt read) : read_(std::move(read)) {}

    // The contents of the section called `name`, or nothing.
    std::optional<std::string> Section(const std::string& name) {
        std::string ident;
        if (!read_(0, 16, ident) || ident.compare(0, 4,
                                                  "\x7f"
                                                  "ELF") != 0) {
            return std::nullopt;
        }
        // Byte 4 of the identification is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the
        // byte order (1 little, 2 big). They choose the header sizes and field offsets used below.
        is64_ = ident[4] == 2;
        bigEndian_ = ident[5] == 2;
        if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) {
            return std::nullopt;
        }
        std::string header;
        if (!read_(0, is64_ ? 64 : 52, header)) {
            return std::nullopt;
        }
        uint64_t shoff = is64_ ? Number(header, 0x28, 8) : Number(header, 0x20, 4);
        shentsize_ = Number(header, is64_ ? 0x3A : 0x2E, 2);
        uint64_t shnum = Number(header, is64_ ? 0x3C : 0x30, 2);
        uint64_t shstrndx = Number(header, is64_ ? 0x3E : 0x32, 2);
        if (shoff == 0 || shentsize_ < (is64_ ? 64u : 40u)) {
            return std::nullopt;
        }
        shoff_ = shoff;
        std::string first;
        // Section 0 describes no real section, so its header carries the values that do not fit
        // the 16-bit fields: the count in its size field and the name table's index in its link
        // field.
        if ((shnum == 0 || shstrndx == 0xffff) && !SectionHeader(0, first)) {
            return std::nullopt;
        }
        if (shnum == 0) {  // extended numbering: the count is in section 0
            shnum = SectionField(first, Field::kSize);
        }
        if (shstrndx == 0xffff) {
            shstrndx = Number(first, is64_ ? 0x28 : 0x18, 4);
        }
        if (shnum > kMaxSections || shstrndx >= shnum) {
            return std::nullopt;
        }
        std::string names;
        if (!SectionData(shstrndx, 1 << 20, names)) {
            return std::nullopt;
        }
        // Starts at 1 because section 0 is the reserved null entry.
        for (uint64_t i = 1; i < shnum; ++i) {
            std::string sh;
            if (!SectionHeader(i, sh)) {
                return std::nullopt;
            }
            uint64_t nameOffset = Number(sh, 0, 4);
            // The offset is checked first, and c_str() ends in a zero, so strcmp stays inside the
            // table even when its last name is unterminated.
            if (nameOffset < names.size() &&
                std::strcmp(names.c_str() + nameOffset, name.c_str()) == 0) {
                std::string data;
                if (!SectionData(i, kMaxNoteSize, data)) {
                    return std::nullopt;
                }
                return data;
            }
        }
        return std::nullopt;
    }

    // Takes the most significant byte first in either order: the bytes 34 12 give 0x1234 when
    // little-endian. The caller must make sure that offset + size lies within `bytes`.
    uint64_t Number(const std::string& bytes, size_t offset, size_t size) const {
        uint64_t value = 0;
        for (size_t k = 0; k < size; ++k) {
            size_t index = bigEndian_ ? offset + k : offset + size - 1 - k;
            value = (value << 8) | static_cast<unsigned char>(bytes[index]);
        }
        return value;
    }

  private:
    enum class Field { kOffset, kSize };

    // Entries are spaced by the size the file states, which may exceed the part read here;
    // Section() has refused smaller ones.
    bool SectionHeader(uint64_t index, std::string& out) {
        return read_(shoff_ + index * shentsize_, is64_ ? 64 : 40, out);
    }

    uint64_t SectionField(const std::string& sh, Field field) const {
        if (is64_) {
            return Number(sh, field == Field::kOffset ? 0x18 : 0x20, 8);
        }
        return Number(sh, field == Field::kOffset ? 0x10 : 0x14, 4);
    }

    bool SectionData(uint64_t index, uint64_t limit, std::string& out) {
        std::string sh;
        if (!SectionHeader(index, sh)) {
            return false;
        }
        uint64_t size = SectionField(sh, Field::kSize);
        return size <= limit && read_(SectionField(sh, Field::kOffset), size, out);
    }

    ReadAt read_;
    bool is64_ = false;
    bool bigEndian_ = false;
    uint64_t shoff_ = 0;
    uint64_t shentsize_ = 0;
};

// The note's one flat object: string values are kept, other values are
// skipped; anything but a well-formed object gives nothing.
bool ReadJsonStrings(const std::string& text, std::map<std::string, std::string>& out) {
    // With exceptions turned off, malformed text yields a discarded value.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return false;
    }
    for (const auto& [key, value] : object.items()) {
        if (value.is_string()) {
            out[key] = value.get<std::string>();
        }
    }
    return true;
}

// The JSON text of the package note in a section's contents.
std::optional<std::string> FindNote(const ElfReader& elf, const std::string& section) {
    // Each note is three 4-byte numbers, then name and description, both padded to a multiple of
    // 4. With sizes 4 and 10 at position 0, the description starts at 16 and the next note at 28.
    // Since `next` is at least 12 past `pos`, the loop ends.
    size_t pos = 0;
    while (pos + 12 <= section.size()) {
        uint64_t nameSize = elf.Number(section, pos, 4);
        uint64_t descSize = elf.Number(section, pos + 4, 4);
        uint64_t type = elf.Number(section, pos + 8, 4);
        uint64_t nameStart = pos + 12;
        uint64_t descStart = nameStart + ((nameSize + 3) & ~uint64_t{3});
        uint64_t next = descStart + ((descSize + 3) & ~uint64_t{3});
        // The sizes are 32-bit values added in 64 bits, so the sum cannot wrap. Passing this test
        // also puts the name within the section.
        if (descStart + descSize > section.size()) {
            return std::nullopt;
        }
        if (type == kNoteType && nameSize == 4 &&
            section.compare(nameStart, 4, std::string("FDO\0", 4)) == 0) {
            std::string json = section.substr(descStart, descSize);
            // Cuts off zero bytes that pad the text inside the description.
            return json.substr(0, json.find('\0'));
        }
        pos = next;
    }
    return std::nullopt;
}

// Stops at the first character that is neither digit nor dot: "2.1-rc3" gives 2, 1, 0, 0. An empty
// part counts as 0, so "1..3" gives 1, 0, 3, 0, and anything after a fourth part is ignored.
std::array<uint16_t, 4> ParseVersionParts(const std::string& text) {
    std::array<uint16_t, 4> parts{};
    size_t pos = 0;
    for (size_t i = 0; i < parts.size() && pos < text.size(); ++i) {
        uint32_t value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Clamping after each digit keeps the product far below the 32-bit limit however long
            // the number is.
            value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[pos] - '0'), 65535);
            ++pos;
        }
        parts[i] = static_cast<uint16_t>(value);
        if (pos >= text.size() || text[pos] != '.') {
            break;
        }
        ++pos;
    }
    return parts;
}

std::optional<FileVersionInfo> FromReader(ReadAt read) {
    ElfReader elf(std::move(read));
    std::optional<std::string> section = elf.Section(kSectionName);
    std::optional<std::string> json = section ? FindNote(elf, *section) : std::nullopt;
    std::map<std::string, std::string> values;
    if (!json || !ReadJsonStrings(*json, values)) {
        return std::nullopt;
    }
    FileVersionInfo info;
    // The map is sorted with capitals first, so if both "FileVersion" and "fileVersion" occur, the
    // latter is written last and wins.
    for (const auto& [key, value] : values) {
        if (!key.empty()) {
            std::string name = key;
            if (name[0] >= 'a' && name[0] <= 'z') {
                name[0] = static_cast<char>(name[0] - 'a' + 'A');
            }
            info.strings[name] = value;
        }
    }
    auto version = values.find("version");
    if (version != values.end()) {
        info.parts = ParseVersionParts(version->second);
        // Must follow the loop: try_emplace leaves a value from the "fileVersion" key in place.
        info.strings.try_emplace("FileVersion", version->second);
    }
    return info;
}

}  // namespace

std::optional<FileVersionInfo> FileVersion::Read(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the fstat below
    // then turns away anything but a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    auto read = [fd, fileSize](uint64_t offset, uint64_t size, std::string& out) {
        // Subtracting avoids the overflow that offset + size could have, and the test comes before
        // the allocation, so a huge stated size costs no memory.
        if (offset > fileSize || size > fileSize - offset) {
            return false;
        }
        out.assign(size, '\0');
        uint64_t done = 0;
        while (done < size) {
            ssize_t n =
                ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file became shorter after fstat.
            if (n <= 0) {
                return false;
            }
            done += static_cast<uint64_t>(n);
        }
        return true;
    };
    // All reading happens inside this call, and the result owns its strings, so the descriptor can
    // be closed right after.
    std::optional<FileVersionInfo> info = FromReader(read);
    ::close(fd);
    return info;
}

std::optional<FileVersionInfo> FileVersion::Parse(const std::string& bytes) {
    return FromReader([&bytes](uint64_t offset, uint64_t size, std::string& out) {
        if (offset > bytes.size() || size > bytes.size() - offset) {
            return false;
        }
        out = bytes.substr(offset, size);
        return true;
    });
}

std::string FileVersion::Format(const FileVersionInfo& info, char separator) {
    std::string text;
    for (size_t i = 0; i < info.parts.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += std::to_string(info.parts[i]);
    }
    return text;
}

}  // namespace kivora
