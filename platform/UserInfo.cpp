#include "platform/UserInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kivora {

uint32_t UserInfo::Id() {
    return ::geteuid();
}

namespace {

// One field of the real user's entry in the user database; empty without one.
std::string UserField(char* passwd::*field) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->*field) {
        return found->*field;
    }
    return {};
}

}  // namespace

std::string UserInfo::HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return home;
    }
    const std::string folder = UserField(&passwd::pw_dir);
    return folder.empty() ? "/" : folder;
}

std::string UserInfo::LoginName() {
    return UserField(&passwd::pw_name);
}

}  // namespace kivora
