// The version information of a file, standing in for a Windows version
// resource: a JSON block in the ELF note section ".note.package" (the layout
// of the package-metadata note: owner "FDO", type 0xcafe1a7e) with "version"
// and further string keys such as "productName", "companyName",
// "internalName", "legalCopyright". scripts/stamp-version.sh writes one.
//
// The string keys come out with a capital first letter ("productName" ->
// "ProductName"), the names of the Windows version strings; "FileVersion" is
// the "fileVersion" key, else the "version" text. The fixed version parts are
// read from "version" ("2.1.0.15"; missing parts are 0, parts above 65535 are
// 65535).
//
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
    // The same from the bytes of a whole file.
    static std::optional<FileVersionInfo> Parse(const std::string& bytes);
    // The fixed version as four numbers joined by `separator` ("2,1,0,15").
    static std::string Format(const FileVersionInfo& info, char separator);
};

}  // namespace kivora
