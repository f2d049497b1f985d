#include "platform/UserSession.h"

#include <unistd.h>

#include <cstdlib>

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

bool UserSession::IsPresent() {
    return HasDisplay() || IsSet("XDG_SESSION_ID") || isatty(STDIN_FILENO) == 1;
}

}  // namespace kivora
