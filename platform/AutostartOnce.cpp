#include "platform/AutostartOnce.h"

#include <cstdlib>

#include "platform/DesktopShortcut.h"

namespace kivora {
namespace {

std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) {
        return config;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

std::string SafeId(const std::string& id) {
    std::string out;
    for (char c : id) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace

std::string AutostartOnce::EntryPath(const std::string& id) {
    return ConfigHome() + "/autostart/" + SafeId(id) + ".desktop";
}

bool AutostartOnce::Add(const std::string& id, const std::string& program) {
    // The script is fixed text; the entry's path and the program travel as
    // its positional arguments, so neither can change what the shell does.
    const std::string entry = EntryPath(id);
    ShortcutSpec shortcut;
    shortcut.target = "/bin/sh";
    shortcut.arguments = {"-c", "rm -f -- \"$0\"; exec \"$1\"", entry, program};
    shortcut.linkFile = entry;
    shortcut.description = "Start the updated application once";
    return entry.size() <= DesktopShortcut::kMaxLinkPath && DesktopShortcut::Create(shortcut);
}

}  // namespace kivora
