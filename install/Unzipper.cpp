#include "install/Unzipper.h"

#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <vector>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "install/ZipBombCheck.h"
#include "platform/File.h"
#include "platform/FileTree.h"

namespace kivora {
namespace {

constexpr size_t kBuffer = 256 * 1024;
constexpr size_t kMaxName = 65535;
// A link target is a path; anything longer is no link the system would keep.
constexpr uint64_t kMaxLinkTarget = 4095;
constexpr unsigned long kFlagEncrypted = 1u << 0;
constexpr int kStored = 0;
constexpr int kDeflated = Z_DEFLATED;

// Hosts ("version made by", high byte) as the zip format numbers them.
constexpr int kHostFat = 0;
constexpr int kHostAmiga = 1;
constexpr int kHostNtfs = 11;
constexpr int kHostVfat = 14;
constexpr int kHostTheos = 18;

constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeLink = 0120000;
constexpr uint32_t kPermissions = 0777;  // set-id and sticky bits are dropped
constexpr uint32_t kNewFolder = 0777;    // less the umask, as mkdir makes it

// Hosts whose archives store a Unix mode in the high half of the external
// attributes, and those among them whose links `unzip` recreates.
bool StoresUnixMode(int host) {
    switch (host) {
        case 2:
        case 3:
        case 5:
        case 12:
        case 13:
        case 16:
        case 17:
        case kHostTheos:
        case 30:
            return true;
        default:
            return false;
    }
}

bool KnowsLinks(int host) {
    return host == 2 || host == 3 || host == 5 || host == 16 || host == 30;
}

// A backslash separates folders only in archives from MS-DOS and Windows.
bool UsesBackslash(int host) {
    return host == kHostFat || host == kHostNtfs || host == kHostVfat;
}

struct EntryMode {
    uint32_t mode = 0;  // type and permission bits
    bool link = false;
};

// The mode `unzip` gives an entry, from its host and external attributes.
EntryMode ModeOf(int host, uint32_t external, bool folderName, uint32_t umask) {
    if (host == kHostTheos) {
        // THEOS keeps its own file types in the high bits; only a folder's
        // survives.
        external &= 0xF1FFFFFF;
        external &= (external & 0xF0000000) == 0x40000000 ? 0x41FFFFFF : 0x01FFFFFF;
    }
    if (StoresUnixMode(host)) {
        const uint32_t mode = external >> 16;
        return {mode, KnowsLinks(host) && (mode & kTypeMask) == kTypeLink};
    }
    if (host == kHostAmiga) {
        const uint32_t rwe = (external >> 17) & 7;
        return {(rwe << 6 | rwe << 3 | rwe) & ~umask, false};
    }
    uint32_t dos = external & 0xFF;
    if (folderName) {
        dos |= kDosFolder;
    }
    // Read-only clears the write bits; a folder gets the execute bits.
    const uint32_t bits = (dos & kDosReadOnly ? 0u : 2u) | (dos & kDosFolder ? 1u : 0u);
    const uint32_t unixMode = external >> 16;
    if (host == kHostFat && (unixMode & 0700) == (0400 | bits << 6)) {
        // A Unix mode that agrees with the MS-DOS bits is taken as it is.
        return {unixMode, (unixMode & kTypeMask) == kTypeLink};
    }
    return {(0444 | bits << 6 | bits << 3 | bits) & ~umask, false};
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

// Splits a name into its components; false for names that would leave the
// output folder.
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

// Whether a link in `depth` folders below the output folder may hold
// `target`: relative, every ".." in front, and never above the output folder.
bool TargetStaysInside(const std::string& target, size_t depth) {
    if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) {
        return false;
    }
    bool named = false;
    size_t up = 0;
    size_t start = 0;
    while (start <= target.size()) {
        const size_t slash = std::min(target.find('/', start), target.size());
        const std::string part = target.substr(start, slash - start);
        if (part == "..") {
            // After a name, ".." would climb out of wherever that name (a link
            // perhaps) leads.
            if (named || ++up > depth) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            named = true;
        }
        start = slash + 1;
    }
    return true;
}

// Whether `path` lies in `folder` (both absolute and without links).
bool IsWithin(const std::string& path, std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();  // the trailing separator of a folder
    }
    if (folder == "/") {
        return !path.empty() && path.front() == '/';
    }
    return path == folder || (path.rfind(folder, 0) == 0 && path[folder.size()] == '/');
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
    error_.clear();
    umask_ = File::CurrentUmask();
    File file = File::Open(path, File::kRead | File::kFollowLinks);
    std::string why;
    if (file.IsOpen() && CZipBombCheck::HasOverlaps(file, why)) {
        error_ = "invalid zip file with overlapped components (possible zip bomb): " + why;
        CLog::Instance().Write("ERROR: " + path + ": " + error_);
        return false;
    }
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
    links_.clear();
    folderModes_.clear();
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
    links_.clear();
    folderModes_.clear();
    return archive_ && unzGoToFirstFile(archive_) == UNZ_OK && ReadEntryInfo();
}

bool CUnzipper::GoToNextEntry() {
    return archive_ && unzGoToNextFile(archive_) == UNZ_OK && ReadEntryInfo();
}

bool CUnzipper::ReadEntryInfo() {
    unz_file_info64 info;
    std::vector<char> raw(kMaxName + 1, '\0');
    if (unzGetCurrentFileInfo64(archive_, &info, raw.data(), raw.size() - 1, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    std::string name(raw.data(), std::min<size_t>(info.size_filename, raw.size() - 1));
    name = name.substr(0, name.find('\0'));
    const int host = static_cast<int>(info.version >> 8);
    // As unzip: only a name without any "/" uses the backslash as its
    // separator; in one that has "/" a 0x5C byte may be the second byte of a
    // multi-byte character (Shift-JIS) and is kept.
    if (UsesBackslash(host) && name.find('/') == std::string::npos) {
        std::replace(name.begin(), name.end(), '\\', '/');
    }
    const bool folderName = !name.empty() && name.back() == '/';
    const EntryMode mode =
        ModeOf(host, static_cast<uint32_t>(info.external_fa), folderName, umask_);
    name_ = name;
    kind_ = folderName ? Kind::kFolder : mode.link ? Kind::kLink : Kind::kFile;
    mode_ = mode.mode & kPermissions;
    encrypted_ = (info.flag & kFlagEncrypted) != 0;
    method_ = static_cast<int>(info.compression_method);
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
    if (kind_ != Kind::kFolder) {
        if (encrypted_) {
            return Fail("encrypted entry");
        }
        if (method_ != kStored && method_ != kDeflated) {
            error_ = "unsupported compression method " + std::to_string(method_) + " in " + name_;
            CLog::Instance().Write("ERROR: " + error_);
            return false;
        }
    }
    const std::string out = outputFolder.empty() ? folder_ : outputFolder;
    if (!CPathResolver::CreateFolderTree(out)) {
        return Fail("cannot create output folder");
    }
    File root = File::Open(out, File::kRead | File::kFolder | File::kFollowLinks);
    if (!root.IsOpen()) {
        return Fail("cannot open output folder");
    }
    if (ignoreEntryFolders) {
        if (kind_ == Kind::kFolder) {
            return !IsLastEntry() || Finish();
        }
        parts.erase(parts.begin(), parts.end() - 1);
    }
    const std::string last = parts.back();
    if (kind_ != Kind::kFolder) {
        parts.pop_back();
    }
    bool created = false;
    File folder = root.EnterFolders(parts, kNewFolder, &created);
    if (!folder.IsOpen()) {
        return Fail("cannot enter folder");
    }
    if (kind_ == Kind::kFolder) {
        if (created) {
            folderModes_.push_back({out, parts, {}, {}, mode_});
        }
    } else if (kind_ == Kind::kLink) {
        std::string target;
        if (!ReadLinkTarget(target)) {
            return false;
        }
        if (!TargetStaysInside(target, parts.size())) {
            return Fail("refused link to " + target);
        }
        links_.push_back({out, parts, last, target, 0});
    } else if (!ExtractFile(folder, last)) {
        return false;
    }
    return !IsLastEntry() || Finish();
}

bool CUnzipper::ReadData(const std::function<bool(const char*, size_t)>& sink) {
    if (unzOpenCurrentFile(archive_) != UNZ_OK) {
        return Fail("cannot read entry");
    }
    std::vector<char> buffer(kBuffer);
    uint64_t total = 0;
    for (;;) {
        const int n =
            unzReadCurrentFile(archive_, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            unzCloseCurrentFile(archive_);
            return Fail("corrupt entry data");
        }
        if (n == 0) {
            break;
        }
        total += static_cast<uint64_t>(n);
        if (total > size_) {
            unzCloseCurrentFile(archive_);
            return Fail("entry larger than declared");
        }
        if (!sink(buffer.data(), static_cast<size_t>(n))) {
            unzCloseCurrentFile(archive_);
            return Fail("write failed");
        }
    }
    if (unzCloseCurrentFile(archive_) != UNZ_OK) {
        return Fail("CRC mismatch");
    }
    return total == size_ || Fail("entry smaller than declared");
}

bool CUnzipper::ExtractFile(File& folder, const std::string& name) {
    std::string temp;
    File file = folder.CreateTemporaryAt(name, temp);
    if (!file.IsOpen()) {
        return Fail("cannot create file");
    }
    const bool written = ReadData([&file](const char* data, size_t length) {
        return file.WriteAll({data, length});
    });
    const FileTime modified{DosTimeToLocal(dosDate_), 0};
    if (!written || !file.SetMode(mode_) || !file.SetTimes(std::nullopt, modified) ||
        !file.Close() || !folder.RenameAt(temp, name)) {
        folder.UnlinkAt(temp);
        return error_.empty() ? Fail("cannot write file") : false;
    }
    return true;
}

bool CUnzipper::ReadLinkTarget(std::string& target) {
    if (size_ > kMaxLinkTarget) {
        return Fail("link target too long");
    }
    return ReadData([&target](const char* data, size_t length) {
        target.append(data, length);
        return true;
    });
}

bool CUnzipper::IsLastEntry() {
    unz64_file_pos here;
    if (unzGetFilePos64(archive_, &here) != UNZ_OK) {
        return true;
    }
    const bool last = unzGoToNextFile(archive_) != UNZ_OK;
    unzGoToFilePos64(archive_, &here);
    return last;
}

// Links first, then folder modes, deepest folders first: a folder that gets
// a read-only mode must have received everything before.
bool CUnzipper::Finish() {
    std::vector<Deferred> links;
    std::vector<Deferred> folders;
    links.swap(links_);
    folders.swap(folderModes_);
    for (const Deferred& link : links) {
        if (!MakeLink(link)) {
            return false;
        }
    }
    std::sort(folders.begin(), folders.end(), [](const Deferred& a, const Deferred& b) {
        return a.output != b.output ? a.output > b.output : a.folder > b.folder;
    });
    for (const Deferred& entry : folders) {
        File root = File::Open(entry.output, File::kRead | File::kFolder | File::kFollowLinks);
        File folder = root.IsOpen() ? root.EnterFolders(entry.folder, kNewFolder) : File();
        if (!folder.IsOpen() || !folder.SetMode(entry.mode)) {
            error_ = "cannot set the mode of a folder";
            return false;
        }
    }
    return true;
}

bool CUnzipper::MakeLink(const Deferred& link) {
    name_ = link.name;
    File root = File::Open(link.output, File::kRead | File::kFolder | File::kFollowLinks);
    File folder = root.IsOpen() ? root.EnterFolders(link.folder, kNewFolder) : File();
    if (!folder.IsOpen()) {
        return Fail("cannot enter folder");
    }
    // Links already there are followed as the system will follow them.
    const std::optional<std::string> base = FileTree::Canonical(link.output);
    std::string place = base.value_or("");
    for (const std::string& part : link.folder) {
        place = FileTree::Join(place, part);
    }
    // A target from the root is taken as it stands, as the system reads it.
    const std::string joined = !link.target.empty() && link.target.front() == '/'
                                   ? link.target
                                   : FileTree::Join(place, link.target);
    const std::string resolved = base ? FileTree::WeaklyCanonical(joined) : std::string();
    if (resolved.empty() || !IsWithin(resolved, *base)) {
        return Fail("refused link to " + link.target);
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = File::TemporaryName(link.name, attempt);
        if (folder.MakeLinkAt(link.target, temp)) {
            if (folder.RenameAt(temp, link.name)) {
                return true;
            }
            folder.UnlinkAt(temp);
            return Fail("cannot replace with a link");
        }
    }
    return Fail("cannot create link");
}

}  // namespace kivora
