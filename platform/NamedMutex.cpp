#include "platform/NamedMutex.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::string FallbackFolder() {
    return StateHome() + "/kivora";
}

// Makes the folders of `path` that are missing (0700), following links as
// a user's own path may.
void MakeFolderTree(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

// The folder of the lock files, open; closed when it cannot be used.
File OpenLockFolder() {
    if (const char* runtime = RuntimeFolder()) {
        return File::Open(runtime, File::kRead | File::kFolder | File::kFollowLinks);
    }
    MakeFolderTree(FallbackFolder());
    return File::OpenPrivateFolder(FallbackFolder(), File::ExistingFolder::kMakePrivate);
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

}  // namespace

std::string NamedMutex::LockPath(const std::string& name) {
    const char* runtime = RuntimeFolder();
    std::string folder = runtime ? std::string(runtime) : FallbackFolder();
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/" + LockFileName(name);
}

NamedMutex::NamedMutex(const std::string& name) {
    const File folder = OpenLockFolder();
    const std::string folderPath = RuntimeFolder() ? RuntimeFolder() : FallbackFolder();
    if (!folder.IsOpen()) {
        problem_ = "the lock folder " + folderPath + " cannot be used (a link, or not a private " +
                   "folder of this user?): " + File::LastError().Text();
        return;
    }
    File lock = folder.OpenAt(LockFileName(name), File::kRead | File::kWrite | File::kCreate, 0600);
    if (!lock.IsOpen()) {
        problem_ =
            "the lock file " + LockPath(name) + " cannot be opened: " + File::LastError().Text();
        return;
    }
    if (::flock(lock.Descriptor(), LOCK_EX | LOCK_NB) == 0) {
        lock_ = std::move(lock);
    } else if (errno != EWOULDBLOCK) {
        problem_ = "the lock file " + LockPath(name) + " cannot be locked: " + std::strerror(errno);
    }
}

}  // namespace kivora
