// Shortcuts as freedesktop desktop entries (.desktop files), standing in for
// shell links.
// Threads: any.
#pragma once

#include <string>
#include <vector>

namespace kivora {

struct ShortcutSpec {
    std::string target;
    std::vector<std::string> arguments;
    std::string linkFile;  // where the entry is written
    std::string description;
    int showCommand = 0;  // kept for the caller; entries have no window state
    std::string workingDirectory;
    std::string iconFile;
    int iconIndex = 0;
};

class DesktopShortcut {
  public:
    // Longest link path accepted; a longer one is refused rather than cut,
    // since a cut path would put the entry somewhere nobody asked for.
    static constexpr size_t kMaxLinkPath = 259;

    // Writes the entry with File::ReplaceAtomically (a link at the entry's
    // place or at a temporary name is never written through), mode 0755:
    // desktops require launchers to be executable. False on any failure.
    static bool Create(const ShortcutSpec& shortcut);

    // The entry's text.
    static std::string Render(const ShortcutSpec& shortcut);
    // One Exec argument quoted by the desktop-entry rules.
    static std::string QuoteExecArgument(const std::string& argument);
};

}  // namespace kivora
