// The version information of a file, standing in for a Windows version
// resource: a JSON block in the ELF note section ".note.package" (the layout
// of the package-metadata note) with "version" and further string keys such
// as "productName", "companyName", "internalName", "legalCopyright".
// Threads: any.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kivora {

struct FileVersionInfo {
    // The four 16-bit parts of the file version (major, minor, build, revision).
    std::array<uint16_t, 4> parts{};
    // String values by their version-resource names: "ProductName",
    // "FileVersion", "CompanyName", "InternalName", "LegalCopyright".
    std::map<std::string, std::string> strings;
};

class FileVersion {
  public:
    // Nothing when the file does not exist or carries no version information.
    static std::optional<FileVersionInfo> Read(const std::string& path);
};

}  // namespace kivora
