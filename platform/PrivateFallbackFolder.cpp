/*
 * Finds or makes this user's fallback folder. ChooseIn takes a folder that FirstOfOurs accepts,
 * else makes one and looks again, so that processes starting together settle on the lowest name.
 */
#include "platform/PrivateFallbackFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/File.h"
#include "platform/FileTree.h"

namespace kivora {
namespace {

std::string Prefix() {
    return "kivora-" + std::to_string(::geteuid()) + "-";
}

// The first folder of ours of the fallback's form below `base`.
std::optional<std::string> FirstOfOurs(const std::string& base) {
    const std::string prefix = Prefix();
    std::optional<std::string> first;
    // A base that cannot be listed counts as having no entries.
    for (const FolderEntry& entry : FileTree::List(base).value_or(std::vector<FolderEntry>())) {
        if (entry.type != FileType::kFolder || entry.name.compare(0, prefix.size(), prefix) != 0 ||
            (first && entry.name >= *first)) {
            continue;
        }
        // The name proves nothing about the owner, so owner and mode are read from the entry
        // itself.
        const std::optional<FileStatus> status = File::LinkStat(FileTree::Join(base, entry.name));
        if (status && status->type == FileType::kFolder && status->owner == ::geteuid() &&
            status->mode == 0700) {
            first = entry.name;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    return FileTree::Join(base, *first);
}

}  // namespace

std::string PrivateFallbackFolder::ChooseIn(const std::string& base) {
    if (std::optional<std::string> found = FirstOfOurs(base)) {
        return *found;
    }
    std::string made = FileTree::Join(base, Prefix() + "XXXXXX");
    if (!::mkdtemp(made.data())) {
        return {};
    }
    ::chmod(made.c_str(), 0700);  // whatever the umask took
    const std::optional<std::string> first = FirstOfOurs(base);
    // Another process made a folder with a lower name, so ours gives way. rmdir removes only an
    // empty folder, so one that already holds files stays.
    if (first && *first != made) {
        ::rmdir(made.c_str());
        return *first;
    }
    return made;
}

std::string PrivateFallbackFolder::Path() {
    return ChooseIn(FileTree::SystemTemporaryFolder());
}

}  // namespace kivora
