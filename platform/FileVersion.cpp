#include "platform/FileVersion.h"

namespace kivora {

// First version: no file carries version information yet.
std::optional<FileVersionInfo> FileVersion::Read(const std::string&) {
    return std::nullopt;
}

}  // namespace kivora
