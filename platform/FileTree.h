// FileTree: the path-level file-system operations above single files:
// listing and walking folders, removing and creating whole trees, resolving
// links and normalising path texts. With platform/File it is the only way
// the code above platform/ reaches the file system.
//
// Links: listing, walking and removing never follow a symbolic link (a link
// is an entry of its own); Canonical() and the tests of what a path names
// (IsRegularFile, Exists, SameFile) follow them, as the system does when it
// opens the path.
//
// Failures give an empty optional, false or an empty text; nothing throws.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"

namespace kivora {

struct FolderEntry {
    std::string name;                  // Walk(): the path below the folder walked, "a/b"
    FileType type = FileType::kOther;  // of the entry itself: a link is kLink
};

class FileTree {
  public:
    // The entries of `folder` in the order the system gives them; nothing
    // when it cannot be read (File::LastError() tells why).
    static std::optional<std::vector<FolderEntry>> List(const std::string& folder);
    // Every entry below `folder`, each folder before what it holds; folders
    // reached through links are not entered. `complete` turns false when a
    // folder on the way could not be read.
    static std::vector<FolderEntry> Walk(const std::string& folder, bool* complete = nullptr);
    // Removes `path` with everything below it, as far as it can; a folder
    // that its owner may not enter or change is opened up first.
    static void RemoveAll(const std::string& path);
    // Removes a file, a link or an empty folder.
    static bool Remove(const std::string& path);
    // Creates `path` and the folders above it that are missing; true when it
    // is a folder afterwards.
    static bool MakeFolders(const std::string& path);

    // The absolute path without links, "." or ".."; the path must exist.
    static std::optional<std::string> Canonical(const std::string& path);
    // Canonical() of the longest part of `path` that exists, with the rest
    // normalised as text; empty when even that cannot be resolved.
    static std::string WeaklyCanonical(const std::string& path);
    // `path` made absolute against the current folder (not normalised);
    // unchanged when the current folder is unknown.
    static std::string Absolute(const std::string& path);
    // "." and ".." and doubled separators taken out as text, no file-system
    // access ("a/./b/../c" gives "a/c").
    static std::string LexicallyNormal(const std::string& path);
    // The text before the last component: "/a/b" gives "/a", "b" gives "",
    // "/a/b/" gives "/a/b".
    static std::string ParentText(const std::string& path);
    static std::optional<std::string> CurrentFolder();
    // `folder` + "/" + `name`, without doubling a separator at its end.
    static std::string Join(const std::string& folder, const std::string& name);
    // The shared temporary folder: $TMPDIR, else "/tmp".
    static std::string SystemTemporaryFolder();

    // What `path` names, links followed.
    static bool Exists(const std::string& path);
    static bool IsRegularFile(const std::string& path);
    // Whether the two paths name one file or folder (links followed).
    static bool SameFile(const std::string& first, const std::string& second);
};

}  // namespace kivora
