/*
 * Wraps std::filesystem in its error-code forms, so that a failure comes back as a return value.
 * List reads one folder and gives up whole on an error, while Walk recurses through WalkInto and
 * keeps what it found, noting the gap in a flag. Both take an entry's type from its own status,
 * not from a link's target, which keeps the recursion out of linked folders. RemoveAll applies the
 * same rule before it descends. The remaining functions resolve, test or rewrite single paths and
 * share no state.
 */
#include "platform/FileTree.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kivora {
namespace fs = std::filesystem;
namespace {

FileType TypeOf(const fs::file_status& status) {
    switch (status.type()) {
        case fs::file_type::regular:
            return FileType::kRegular;
        case fs::file_type::directory:
            return FileType::kFolder;
        case fs::file_type::symlink:
            return FileType::kLink;
        default:
            return FileType::kOther;
    }
}

// `root` stays fixed while `below` grows with the depth, so the names come out relative: root "/x"
// and below "a" yield "a/b" for /x/a/b. `complete` is only ever lowered, and each call has its own
// error code, so one unreadable folder does not stop its siblings from being walked.
void WalkInto(const fs::path& root, const fs::path& below, std::vector<FolderEntry>& entries,
              bool& complete) {
    std::error_code ec;
    fs::directory_iterator it(root / below, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const FileType type = TypeOf(it->symlink_status(typeError));
        const fs::path name = below / it->path().filename();
        // The folder is recorded before the recursion, which gives callers parents ahead of
        // children.
        entries.push_back({name.string(), type});
        if (type == FileType::kFolder) {
            WalkInto(root, name, entries, complete);
        }
    }
    if (ec) {
        complete = false;
    }
}

}  // namespace

std::optional<std::vector<FolderEntry>> FileTree::List(const std::string& folder) {
    std::error_code ec;
    std::vector<FolderEntry> entries;
    fs::directory_iterator it(folder, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        entries.push_back({it->path().filename().string(), TypeOf(it->symlink_status(typeError))});
    }
    if (ec) {
        errno = ec.value();  // for File::LastError()
        return std::nullopt;
    }
    return entries;
}

std::vector<FolderEntry> FileTree::Walk(const std::string& folder, bool* complete) {
    std::vector<FolderEntry> entries;
    bool whole = true;
    WalkInto(fs::path(folder), fs::path(), entries, whole);
    if (complete) {
        *complete = whole;
    }
    return entries;
}

void FileTree::RemoveAll(const std::string& path) {
    std::error_code ec;
    // The link's own status is used here: a link to a folder is then removed as a link and its
    // target's contents stay.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
        return;
    }
    if (!fs::is_directory(status)) {
        fs::remove(path, ec);
        return;
    }
    // The owner needs read to list the folder, and write and execute to remove entries from it; a
    // folder with 0500 becomes 0700. If this fails the removal still goes on, as the next call
    // resets `ec`.
    if ((status.permissions() & fs::perms::owner_all) != fs::perms::owner_all) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The paths are gathered before anything is deleted, because removing entries while iterating
    // leaves it unspecified what the iterator still returns.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        RemoveAll(entry.string());
    }
    fs::remove(path, ec);
}

bool FileTree::Remove(const std::string& path) {
    std::error_code ec;
    return fs::remove(path, ec) && !ec;
}

bool FileTree::MakeFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories reports false for a folder that was already there, so the outcome is
    // tested instead of its result.
    return fs::is_directory(path, ec);
}

std::optional<std::string> FileTree::Canonical(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return resolved.string();
}

std::string FileTree::WeaklyCanonical(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? std::string() : resolved.string();
}

std::string FileTree::Absolute(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.string();
}

std::string FileTree::LexicallyNormal(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}

std::string FileTree::Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FileTree::ParentText(const std::string& path) {
    return fs::path(path).parent_path().string();
}

std::optional<std::string> FileTree::CurrentFolder() {
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (ec) {
        return std::nullopt;
    }
    return current.string();
}

std::string FileTree::SystemTemporaryFolder() {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    // The call also fails when the folder named by the environment is missing or is no folder.
    return ec ? std::string("/tmp") : folder.string();
}

bool FileTree::Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool FileTree::IsRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool FileTree::SameFile(const std::string& first, const std::string& second) {
    std::error_code ec;
    return fs::equivalent(first, second, ec) && !ec;
}

}  // namespace kivora
