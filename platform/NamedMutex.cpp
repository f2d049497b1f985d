#include "platform/NamedMutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kivora {
namespace {

const char* RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : nullptr;
}

std::string FallbackFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kivora-" + std::to_string(::geteuid());
}

// The folder of the lock files, open; closed when it cannot be used.
File OpenLockFolder() {
    if (const char* runtime = RuntimeFolder()) {
        return File::Open(runtime, File::kRead | File::kFolder | File::kFollowLinks);
    }
    // Anyone may create this name in a shared temporary folder first.
    return File::OpenPrivateFolder(FallbackFolder(), File::ExistingFolder::kMustBePrivate);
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
    return (runtime ? std::string(runtime) : FallbackFolder()) + "/" + LockFileName(name);
}

NamedMutex::NamedMutex(const std::string& name) {
    const File folder = OpenLockFolder();
    if (!folder.IsOpen()) {
        return;
    }
    File lock = folder.OpenAt(LockFileName(name), File::kRead | File::kWrite | File::kCreate, 0600);
    if (lock.IsOpen() && ::flock(lock.Descriptor(), LOCK_EX | LOCK_NB) == 0) {
        lock_ = std::move(lock);
    }
}

}  // namespace kivora
