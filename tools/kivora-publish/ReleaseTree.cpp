/*
 * Turns a folder on disk into a sorted list of entries, stopping at the first name, link or kind
 * of file that does not fit. Scan() builds the object: Walk() lists one folder at a time, and
 * AddEntry() checks each name found, records it and hands subfolders back to Walk() through a
 * shared stack. Links also go through CheckLink(), which tests the target first as text and then
 * on disk. HashFiles() is a separate pass over the same entries, to be run after Scan(). Each
 * refusal travels up as false or nothing, with the reason in error.
 */
#include "tools/kivora-publish/ReleaseTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/kivora-publish/FileHasher.h"

namespace kivora::publish {
namespace {

namespace fs = std::filesystem;

// Decodes one character at a time and refuses stray or missing continuation bytes, overlong forms,
// surrogates and codes above U+10FFFF. Empty text passes.
bool ValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte tell how many bytes follow: 110xxxxx one, 1110xxxx two,
        // 11110xxx three. A byte such as 0x80 fits none of these and gives -1.
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            return false;
        }
        // The mask keeps the value bits of the first byte. For C3 A9, extra is 1, 0xC3 & 0x1F is
        // 3, and (3 << 6) | 0x29 gives 0xE9.
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code each length may carry, indexed by extra. C0 AF decodes to 0x2F, below
        // 0x80, so a slash spelled in two bytes is refused.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The name with every byte that is not printable ASCII shown as \xNN, for
// a message about a name that is not UTF-8.
std::string Shown(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        // The backslash is escaped as well, so that an \xNN in the message can only mean a byte,
        // not those four characters in the name.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// `target` taken from the folder of `name`, without following links; empty
// when it climbs above the root.
std::optional<std::string> Lexical(const std::string& name, const std::string& target) {
    // Works on the text alone. For the link a/b/l with target ../../c the parts run a, b, then two
    // removals, then c, giving "c"; for a/l with the same target the second ".." finds no part
    // left and gives nothing.
    std::vector<std::string> parts;
    const fs::path start = fs::path(name).parent_path() / target;
    for (const fs::path& part : start) {
        const std::string text = part.string();
        if (text == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else if (!text.empty() && text != ".") {
            parts.push_back(text);
        }
    }
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    return joined;
}

}  // namespace

// Returns the reason in words, ready for an error message, or nothing when the name fits. Bytes
// from 0x80 up pass here, so callers check UTF-8 separately.
std::optional<std::string> ReleaseTree::UnfitName(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            return std::string("a control character");
        }
    }
    // Element values are taken as written (no references), path variables
    // and constants are "%" words, and a backslash separates folders.
    for (char c : std::string("<>&%\\")) {
        if (name.find(c) != std::string::npos) {
            return std::string("the character ") + c;
        }
    }
    return std::nullopt;
}

std::optional<ReleaseTree> ReleaseTree::Scan(const std::string& dir, std::string& error) {
    ReleaseTree tree;
    tree.root_ = dir;
    // Paths are built as root_ + "/" + name, so closing slashes go; a lone "/" stays.
    while (tree.root_.size() > 1 && tree.root_.back() == '/') {
        tree.root_.pop_back();
    }
    struct stat st {};
    // stat() follows links, so DIR itself may be a link to a folder; the entries below it are read
    // with lstat().
    if (::stat(tree.root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + " is not a folder";
        return std::nullopt;
    }
    if (!tree.Walk(error)) {
        return std::nullopt;
    }
    if (tree.entries_.empty()) {
        error = dir + " is empty: a release needs at least one file";
        return std::nullopt;
    }
    return tree;
}

bool ReleaseTree::Walk(std::string& error) {
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        const std::string path = folder.empty() ? root_ : root_ + "/" + folder;
        DIR* handle = ::opendir(path.c_str());
        if (!handle) {
            error = path + " cannot be read";
            return false;
        }
        // The names are gathered first and the handle closed before any is checked, so an early
        // return from AddEntry() leaves no folder open.
        std::vector<std::string> names;
        while (const dirent* item = ::readdir(handle)) {
            const std::string last = item->d_name;
            if (last != "." && last != "..") {
                names.push_back(folder.empty() ? last : folder + "/" + last);
            }
        }
        ::closedir(handle);
        for (const std::string& name : names) {
            if (!AddEntry(name, error, folders)) {
                return false;
            }
        }
    }
    // readdir() gives no fixed order. Sorting by bytes puts a folder before what it holds, since
    // "a" is a prefix of "a/b", though not right before it: "a-b" falls between them.
    std::sort(entries_.begin(), entries_.end(),
              [](const ReleaseEntry& a, const ReleaseEntry& b) { return a.name < b.name; });
    return true;
}

bool ReleaseTree::AddEntry(const std::string& name, std::string& error,
                           std::vector<std::string>& folders) {
    if (!ValidUtf8(name)) {
        error = "the name \"" + Shown(name) + "\" is not UTF-8, which a description cannot carry";
        return false;
    }
    if (const std::optional<std::string> unfit = UnfitName(name)) {
        error = "the name \"" + Shown(name) + "\" holds " + *unfit +
                ", which a description cannot carry";
        return false;
    }
    struct stat st {};
    // lstat() describes a link itself, so a link to a folder is recorded as a link and is not
    // walked into.
    if (::lstat((root_ + "/" + name).c_str(), &st) != 0) {
        error = name + " cannot be read";
        return false;
    }
    ReleaseEntry entry;
    entry.name = name;
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
    // type, which kind holds.
    entry.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
        entry.kind = ReleaseEntry::Kind::kFile;
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = ReleaseEntry::Kind::kFolder;
        folders.push_back(name);
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = ReleaseEntry::Kind::kLink;
        entry.mode = 0;
        std::error_code ec;
        entry.target = fs::read_symlink(root_ + "/" + name, ec).string();
        // CheckLink() has set error when it refuses; when reading the link fails it is not called,
        // and the general message fills in.
        if (ec || !CheckLink(name, entry.target, error)) {
            error = error.empty() ? name + " cannot be read" : error;
            return false;
        }
    } else {
        error = name + " is a device, FIFO or socket, which a release cannot hold";
        return false;
    }
    entries_.push_back(std::move(entry));
    return true;
}

bool ReleaseTree::CheckLink(const std::string& name, const std::string& target,
                            std::string& error) const {
    if (!ValidUtf8(target) || UnfitName(target)) {
        error = "the link " + name + " has a target (\"" + Shown(target) +
                "\") that a description cannot carry";
        return false;
    }
    const std::string leaves =
        "the link " + name + " -> " + target + " leads out of the release folder";
    // The absolute target must be ruled out before Lexical(), where joining it to the link's
    // folder would replace that folder.
    if (target.empty() || target[0] == '/' || !Lexical(name, target)) {
        error = leaves;
        return false;
    }
    // Followed through the links it passes, it must stay inside as well.
    std::error_code ec;
    // The text alone can mislead. With a/b/e -> ../../c, the target a/b/e/../../x reads as a/x,
    // but on disk it goes through c at the root and climbs above it. weakly_canonical() also
    // accepts a target whose last parts do not exist.
    const fs::path root = fs::canonical(root_, ec);
    const fs::path real =
        fs::weakly_canonical(fs::path(root_ + "/" + name).parent_path() / target, ec);
    if (ec) {
        error = "the link " + name + " -> " + target + " cannot be followed";
        return false;
    }
    const std::string inside = real.lexically_relative(root).string();
    // Only ".." as a whole part means outside, so a name such as "..cache" passes.
    if (inside.empty() || inside == ".." || inside.rfind("../", 0) == 0) {
        error = leaves;
        return false;
    }
    return true;
}

// Stops at the first file that cannot be read; entries hashed before it keep their values.
// progress must hold a function, as calling an empty std::function throws.
bool ReleaseTree::HashFiles(const Progress& progress, std::string& error) {
    const size_t total = static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [](const ReleaseEntry& e) { return e.kind == ReleaseEntry::Kind::kFile; }));
    size_t done = 0;
    for (ReleaseEntry& entry : entries_) {
        if (entry.kind != ReleaseEntry::Kind::kFile) {
            continue;
        }
        const std::optional<FileHasher::Digests> digests = FileHasher::Hash(PathOf(entry), false);
        if (!digests) {
            error = entry.name + " cannot be read";
            return false;
        }
        entry.size = digests->size;
        entry.sha256 = digests->sha256;
        progress(++done, total);
    }
    return true;
}

}  // namespace kivora::publish
