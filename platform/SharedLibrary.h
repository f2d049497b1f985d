// Loading a shared library and calling its exports: the component
// registration ones ("DllRegisterServer", "DllUnregisterServer": functions
// without arguments returning a 32-bit result, non-negative on success) and
// text exports such as a plug-in's "SelectUpdate" (no arguments, a
// zero-terminated UTF-16 text that the library owns).
//
// Threads: any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivora {

class SharedLibrary {
  public:
    // Loads `path` (kept loaded for the rest of the process, as a registered
    // component is) and calls the export `name`. Empty when the library
    // cannot be loaded or has no such export; otherwise the function's result.
    static std::optional<int32_t> CallExport(const std::string& path, const std::string& name);

    struct TextResult {
        enum Status { kNotLoaded, kNoExport, kCalled } status = kNotLoaded;
        std::u16string text;  // when called: the text up to its zero (at most maxUnits)
    };
    // Loads `path`, calls the text export `name`, copies its text and
    // unloads the library again before returning.
    static TextResult CallTextExport(const std::string& path, const std::string& name,
                                     size_t maxUnits);

    // Loads a library from its bytes, never from a file another process
    // could change: they go to a sealed anonymous memory file that is opened
    // through /proc/self/fd. The library stays loaded for the rest of the
    // process. Null on failure, with the loader's reason in `error`.
    static void* LoadFromMemory(std::string_view bytes, const std::string& name,
                                std::string& error);
    // Loads a system library by its file name (searched for as the program's
    // own libraries are), kept loaded for the rest of the process. Null on
    // failure, with the loader's reason in `error`.
    static void* LoadSystem(const std::string& fileName, std::string& error);
    // The address of the export `name` of a library loaded above; null when
    // it has none.
    static void* Symbol(void* handle, const std::string& name);
    // Sets `function` to the export `name` of `handle`; false when it has none.
    template <typename Function>
    static bool Bind(void* handle, const char* name, Function& function) {
        function = reinterpret_cast<Function>(Symbol(handle, name));
        return function != nullptr;
    }
};

}  // namespace kivora
