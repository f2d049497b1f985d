// Loading a shared library and calling its component-registration exports
// ("DllRegisterServer", "DllUnregisterServer": functions without arguments
// returning a 32-bit result, non-negative on success).
//
// Threads: any.
#pragma once

#include <optional>
#include <string>

namespace kivora {

class SharedLibrary {
  public:
    // Loads `path` (kept loaded for the rest of the process, as a registered
    // component is) and calls the export `name`. Empty when the library
    // cannot be loaded or has no such export; otherwise the function's result.
    static std::optional<int32_t> CallExport(const std::string& path, const std::string& name);
};

}  // namespace kivora
