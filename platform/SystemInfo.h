// SystemInfo: facts about the operating system the process runs on.
// Threads: any.
#pragma once

#include <string>

namespace kivora {

class SystemInfo {
  public:
    // The kernel's name and release, e.g. "Linux 6.1.0"; empty when unknown.
    static std::string Kernel();
};

}  // namespace kivora
