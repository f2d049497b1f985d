/*
 * Judges from environment variables and standard input whether someone can see the program. Most
 * answers rest on a variable being set and not empty; only WaylandAnswers goes further and
 * connects to the compositor's socket.
 */
#include "platform/UserSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kivora {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool UserSession::HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

bool UserSession::WaylandOnly() {
    return IsSet("WAYLAND_DISPLAY") && !IsSet("DISPLAY");
}

bool UserSession::WaylandAnswers() {
    if (!IsSet("WAYLAND_DISPLAY")) {
        return false;
    }
    // IsSet has already ruled out null and empty, so front() below is valid.
    std::string path = std::getenv("WAYLAND_DISPLAY");
    if (path.front() != '/') {
        if (!IsSet("XDG_RUNTIME_DIR")) {
            return false;
        }
        path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + path;
    }
    sockaddr_un address{};
    // Equal length is refused too, since the path needs room for its closing zero. That zero comes
    // from the cleared address, as copy adds none.
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool answers =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return answers;
}

bool UserSession::IsPresent() {
    // The terminal test looks at standard input alone; redirected output does not matter.
    return HasDisplay() || IsSet("XDG_SESSION_ID") || isatty(STDIN_FILENO) == 1;
}

}  // namespace kivora
