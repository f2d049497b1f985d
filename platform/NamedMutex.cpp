#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kivora {
namespace {

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        return std::string(runtime) + "/";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/kivora-" + std::to_string(getuid()) + "/";
    mkdir(folder.c_str(), 0700);
    return folder;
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

}  // namespace

std::string NamedMutex::LockPath(const std::string& name) {
    return LockFolder() + "kivora-" + Encode(name) + ".lock";
}

NamedMutex::NamedMutex(const std::string& name) {
    std::string path = LockPath(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

}  // namespace kivora
