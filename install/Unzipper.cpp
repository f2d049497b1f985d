#include "install/Unzipper.h"

#include <unzip.h>

#include <cctype>
#include <ctime>
#include <optional>
#include <vector>

#include "core/PathResolver.h"
#include "platform/File.h"

namespace kivora {
namespace {

constexpr size_t kBuffer = 256 * 1024;
constexpr int kHostUnix = 3;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kDosReadOnly = 0x01;
constexpr unsigned long kFlagEncrypted = 1u << 0;
constexpr unsigned long kFlagUtf8 = 1u << 11;
// The file type in the Unix mode an archive stores for its entries.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixFolder = 0040000;
constexpr uint32_t kUnixLink = 0120000;

bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra = c < 0x80         ? 0
                       : (c >> 5) == 6  ? 1
                       : (c >> 4) == 14 ? 2
                       : (c >> 3) == 30 ? 3
                                        : 9;
        if (extra == 9 || i + extra >= text.size() + (extra == 0)) {
            if (extra != 0)
                return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

time_t DosTimeToLocal(uint32_t dos) {
    std::tm tm{};
    const uint32_t date = dos >> 16;
    const uint32_t time = dos & 0xFFFF;
    tm.tm_mday = static_cast<int>(date & 31);
    tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    tm.tm_year = static_cast<int>((date >> 9) & 127) + 80;
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 63);
    tm.tm_sec = static_cast<int>((time & 31) * 2);
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Splits a checked entry name into its components; false for names that
// would leave the output folder.
bool SplitSafe(const std::string& name, std::vector<std::string>& parts) {
    if (name.empty() || name[0] == '/' ||
        (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')) {
        return false;
    }
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            if (part == "..") {
                return false;
            }
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += name[i];
        }
    }
    return !parts.empty();
}

// minizip cannot open an archive whose end record sits at offset 0, which is
// exactly an archive without entries.
bool IsEmptyArchive(const std::string& path) {
    File file = File::Open(path, File::kRead | File::kFollowLinks);
    char record[23] = {};
    const int64_t n = file.IsOpen() ? file.Read(record, sizeof record) : -1;
    if (n < 22 || std::string(record, 4) != std::string("PK\x05\x06", 4)) {
        return false;
    }
    return record[8] == 0 && record[9] == 0 && record[10] == 0 && record[11] == 0;
}

}  // namespace

CUnzipper::~CUnzipper() {
    CloseArchive();
}

bool CUnzipper::OpenArchive(const std::string& path) {
    CloseArchive();
    archive_ = unzOpen64(path.c_str());
    if (!archive_) {
        emptyArchive_ = IsEmptyArchive(path);
        return emptyArchive_;
    }
    folder_ = CPathResolver::FolderPart(path);
    if (folder_ == path) {
        folder_.assign(1, '.');
    }
    return true;
}

void CUnzipper::CloseArchive() {
    emptyArchive_ = false;
    if (archive_) {
        unzClose(archive_);
        archive_ = nullptr;
    }
}

int64_t CUnzipper::GetEntryCount() const {
    unz_global_info64 info;
    if (!archive_ || unzGetGlobalInfo64(archive_, &info) != UNZ_OK) {
        return 0;
    }
    return static_cast<int64_t>(info.number_entry);
}

bool CUnzipper::GoToFirstEntry() {
    return archive_ && unzGoToFirstFile(archive_) == UNZ_OK && ReadEntryInfo();
}

bool CUnzipper::GoToNextEntry() {
    return archive_ && unzGoToNextFile(archive_) == UNZ_OK && ReadEntryInfo();
}

bool CUnzipper::ReadEntryInfo() {
    unz_file_info64 info;
    std::vector<char> raw(65536 + 1, '\0');
    if (unzGetCurrentFileInfo64(archive_, &info, raw.data(), raw.size() - 1, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    std::string name(raw.data(), std::min<size_t>(info.size_filename, raw.size() - 1));
    name = name.substr(0, name.find('\0'));
    if (!(info.flag & kFlagUtf8) && !IsValidUtf8(name)) {
        name = Latin1ToUtf8(name);
    }
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    name_ = name;
    externalAttributes_ = static_cast<uint32_t>(info.external_fa);
    unixMode_ = (info.version >> 8) == kHostUnix;
    const uint32_t mode = externalAttributes_ >> 16;
    isLink_ = unixMode_ && (mode & kUnixTypeMask) == kUnixLink;
    isFolder_ = !name.empty() && (name.back() == '/' || (externalAttributes_ & kDosDirectory) ||
                                  (unixMode_ && (mode & kUnixTypeMask) == kUnixFolder));
    encrypted_ = (info.flag & kFlagEncrypted) != 0;
    dosDate_ = static_cast<uint32_t>(info.dosDate);
    size_ = info.uncompressed_size;
    return true;
}

bool CUnzipper::Fail(const std::string& why) {
    error_ = why + ": " + name_;
    return false;
}

bool CUnzipper::ExtractCurrentEntry(const std::string& outputFolder, bool ignoreEntryFolders) {
    error_.clear();
    if (!archive_) {
        return Fail("no archive");
    }
    std::vector<std::string> parts;
    if (!SplitSafe(name_, parts)) {
        return Fail("refused entry name");
    }
    if (isLink_) {
        return Fail("refused symbolic link");
    }
    if (encrypted_) {
        return Fail("encrypted entry");
    }
    const std::string out = outputFolder.empty() ? folder_ : outputFolder;
    if (!CPathResolver::CreateFolderTree(out)) {
        return Fail("cannot create output folder");
    }
    File dir = File::Open(out, File::kRead | File::kFolder | File::kFollowLinks);
    if (!dir.IsOpen()) {
        return Fail("cannot open output folder");
    }
    if (ignoreEntryFolders) {
        if (isFolder_) {
            return true;
        }
        parts.erase(parts.begin(), parts.end() - 1);
    }
    const size_t folders = isFolder_ ? parts.size() : parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        dir.MakeFolderAt(parts[i], 0755);
        File next = dir.OpenAt(parts[i], File::kRead | File::kFolder);
        if (!next.IsOpen()) {
            return Fail("cannot enter folder");
        }
        dir = std::move(next);
    }
    if (isFolder_) {
        return true;
    }

    const std::string last = parts.back();
    std::string temp;
    File file = dir.CreateTemporaryAt(last, temp);
    if (!file.IsOpen()) {
        return Fail("cannot create file");
    }
    auto discard = [&](const std::string& why) {
        dir.UnlinkAt(temp);
        return Fail(why);
    };
    if (unzOpenCurrentFile(archive_) != UNZ_OK) {
        return discard("cannot read entry");
    }
    std::vector<char> buffer(kBuffer);
    uint64_t total = 0;
    for (;;) {
        int n = unzReadCurrentFile(archive_, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            unzCloseCurrentFile(archive_);
            return discard("corrupt entry data");
        }
        if (n == 0) {
            break;
        }
        total += static_cast<uint64_t>(n);
        if (total > size_) {
            unzCloseCurrentFile(archive_);
            return discard("entry larger than declared");
        }
        if (!file.WriteAll({buffer.data(), static_cast<size_t>(n)})) {
            unzCloseCurrentFile(archive_);
            return discard("write failed");
        }
    }
    if (unzCloseCurrentFile(archive_) != UNZ_OK) {
        return discard("CRC mismatch");
    }
    if (total != size_) {
        return discard("entry smaller than declared");
    }
    uint32_t mode = 0644;
    if (unixMode_ && ((externalAttributes_ >> 16) & 0777) != 0) {
        mode = (externalAttributes_ >> 16) & 0777;
    }
    if (externalAttributes_ & kDosReadOnly) {
        mode &= ~uint32_t{0222};
    }
    const FileTime modified{DosTimeToLocal(dosDate_), 0};
    if (!file.SetMode(mode) || !file.SetTimes(std::nullopt, modified)) {
        return discard("cannot set attributes");
    }
    if (!file.Close()) {
        return discard("write failed");
    }
    if (!dir.RenameAt(temp, last)) {
        return discard("cannot replace file");
    }
    return true;
}

}  // namespace kivora
