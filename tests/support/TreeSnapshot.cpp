/*
 * Walks a folder into a sorted map from relative name to entry, then compares two such maps. Diff
 * turns the differences into text, which SameTree attaches to a failed assertion.
 */
#include "tests/support/TreeSnapshot.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kivora::test {
namespace fs = std::filesystem;
namespace {

// lstat looks at a link itself, so a dangling link is still recorded as 'l'. An entry that cannot
// be examined keeps type '?' and mode 0.
TreeSnapshot::Entry EntryOf(const fs::path& path) {
    struct stat st {};
    TreeSnapshot::Entry entry;
    if (::lstat(path.c_str(), &st) != 0) {
        return entry;
    }
    entry.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
        entry.type = 'f';
        std::ifstream in(path, std::ios::binary);
        entry.content.assign(std::istreambuf_iterator<char>(in), {});
    } else if (S_ISDIR(st.st_mode)) {
        entry.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
        entry.type = 'l';
        entry.content = fs::read_symlink(path).string();
        entry.mode = 0;  // a link's own bits mean nothing
    } else {
        entry.type = 'o';
    }
    return entry;
}

// A file of mode 0644 holding "hello" reads: f 644 5 bytes "hello". Contents over 40 bytes are
// given by size alone.
std::string Describe(const TreeSnapshot::Entry& e) {
    std::ostringstream out;
    out << e.type << " " << std::oct << e.mode << std::dec;
    if (e.type == 'l') {
        out << " -> " << e.content;
    } else if (e.type == 'f') {
        out << " " << e.content.size() << " bytes"
            << (e.content.size() <= 40 ? " \"" + e.content + "\"" : std::string());
    }
    return out.str();
}

}  // namespace

// Links to folders are recorded but not entered. An error during the walk ends it, and the entries
// gathered so far are returned.
TreeSnapshot TreeSnapshot::Of(const std::string& root, const std::string& skipSuffix) {
    TreeSnapshot snapshot;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) {
        return snapshot;
    }
    snapshot.entries_["."] = EntryOf(root);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).string();
        // The length test keeps the subtraction below from wrapping. With suffix ".log" the folder
        // "x.log" is left out, yet "x.log/y" inside it is still recorded.
        if (skipSuffix.empty() || name.size() < skipSuffix.size() ||
            name.compare(name.size() - skipSuffix.size(), skipSuffix.size(), skipSuffix) != 0) {
            snapshot.entries_[name] = EntryOf(it->path());
        }
    }
    return snapshot;
}

std::string TreeSnapshot::Diff(const TreeSnapshot& other) const {
    std::string out;
    for (const auto& [name, entry] : entries_) {
        auto it = other.entries_.find(name);
        if (it == other.entries_.end()) {
            out += "- " + name + " (" + Describe(entry) + ")\n";
        } else if (!(it->second == entry)) {
            out += "~ " + name + ": " + Describe(entry) + " became " + Describe(it->second) + "\n";
        }
    }
    // The first pass has reported removed and changed names, so only names new in `other` remain.
    for (const auto& [name, entry] : other.entries_) {
        if (!entries_.count(name)) {
            out += "+ " + name + " (" + Describe(entry) + ")\n";
        }
    }
    return out;
}

std::string TreeSnapshot::Temporaries() const {
    std::string out;
    for (const auto& [name, entry] : entries_) {
        // Only the last component counts: "a/.x.tmp-1" is listed, while "b" inside a folder
        // ".x.tmp-1" is not.
        const std::string last = fs::path(name).filename().string();
        if (!last.empty() && last[0] == '.' && last.find(".tmp-") != std::string::npos) {
            out += name + "\n";
        }
    }
    return out;
}

::testing::AssertionResult SameTree(const TreeSnapshot& expected, const TreeSnapshot& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the trees differ:\n" << expected.Diff(actual);
}

}  // namespace kivora::test
