#include "platform/NamedMutex.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FileTree.h"
#include "platform/PrivateFallbackFolder.h"
#include "platform/UserInfo.h"

namespace kivora {
namespace {

const char* RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime == '/' ? runtime : nullptr;
}

// The user's state home; the "kivora" folder below it holds the locks.
std::string StateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    return state && *state == '/' ? std::string(state) : UserInfo::HomeFolder() + "/.local/state";
}

// Makes the folders of `path` that are missing (0700), following links as
// a user's own path may.
void MakeFolderTree(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

std::string StateFolder() {
    return StateHome() + "/kivora";
}

// The state folder cannot be had (no home, one that cannot be written) and
// nothing of ours or anyone's stands at its name: the random-named folder
// takes its place. Anything standing there is a problem to report instead.
bool StateFolderUnavailable() {
    MakeFolderTree(StateFolder());
    const File folder = File::OpenPrivateFolder(StateFolder(), File::ExistingFolder::kMakePrivate);
    return !folder.IsOpen() && !File::LinkStat(StateFolder());
}

// The folder of the lock files as a path.
std::string LockFolder() {
    if (const char* runtime = RuntimeFolder()) {
        return runtime;
    }
    if (StateFolderUnavailable()) {
        return PrivateFallbackFolder::Path();
    }
    return StateFolder();
}

std::string Encode(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string LockFileName(const std::string& name) {
    return "kivora-" + Encode(name) + ".lock";
}

std::string LockPathIn(std::string folder, const std::string& name) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/" + LockFileName(name);
}

// The folder of the lock files, open; closed when it cannot be used.
File OpenLockFolder(const std::string& path) {
    if (RuntimeFolder()) {
        return File::Open(path, File::kRead | File::kFolder | File::kFollowLinks);
    }
    return File::OpenPrivateFolder(path, File::ExistingFolder::kMakePrivate);
}

}  // namespace

std::string NamedMutex::LockPath(const std::string& name) {
    return LockPathIn(LockFolder(), name);
}

NamedMutex::NamedMutex(const std::string& name) {
    const std::string folderPath = LockFolder();
    if (folderPath.empty()) {
        problem_ = "no folder for the lock: no XDG_RUNTIME_DIR, no state folder, and no private " +
                   std::string("folder can be made in ") + FileTree::SystemTemporaryFolder() +
                   ": " + File::LastError().Text();
        return;
    }
    const File folder = OpenLockFolder(folderPath);
    if (!folder.IsOpen()) {
        problem_ = "the lock folder " + folderPath + " cannot be used (a link, or not a private " +
                   "folder of this user?): " + File::LastError().Text();
        return;
    }
    File lock = folder.OpenAt(LockFileName(name), File::kRead | File::kWrite | File::kCreate, 0600);
    if (!lock.IsOpen()) {
        problem_ = "the lock file " + LockPathIn(folderPath, name) +
                   " cannot be opened: " + File::LastError().Text();
        return;
    }
    if (::flock(lock.Descriptor(), LOCK_EX | LOCK_NB) == 0) {
        lock_ = std::move(lock);
    } else if (errno != EWOULDBLOCK) {
        problem_ = "the lock file " + LockPathIn(folderPath, name) +
                   " cannot be locked: " + std::strerror(errno);
    }
}

}  // namespace kivora
