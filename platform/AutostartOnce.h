// Runs a program once at the user's next log-in, standing in for a RunOnce
// registry value: an XDG autostart entry that removes itself before it
// starts the program.
// Threads: any.
#pragma once

#include <string>

namespace kivora {

class AutostartOnce {
  public:
    // Writes $XDG_CONFIG_HOME/autostart/<id>.desktop (id made safe for a
    // file name). False when it cannot be written.
    static bool Add(const std::string& id, const std::string& program);
    static std::string EntryPath(const std::string& id);
};

}  // namespace kivora
