// File attributes of the described system (read-only 1, hidden 2, system 4,
// archive 32, normal 128, compressed 2048) on a POSIX file system.
//
// Read-only is the file's write permission: set clears every write bit,
// cleared gives the owner write access back. The other bits are kept in the
// extended attribute "user.DOSATTRIB" (as "0x" and hexadecimal digits) where
// the file system supports it and are silently dropped where it does not.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

class FileAttributes {
  public:
    static constexpr uint32_t kReadOnly = 1;
    static constexpr uint32_t kHidden = 2;
    static constexpr uint32_t kSystem = 4;
    static constexpr uint32_t kDirectory = 16;
    static constexpr uint32_t kArchive = 32;
    static constexpr uint32_t kNormal = 128;
    static constexpr uint32_t kCompressed = 2048;

    // False when the file does not exist or its permissions cannot be changed.
    static bool Set(const std::string& path, uint32_t attributes);
    // kNormal for a plain file without further bits; 0 when it does not exist.
    static uint32_t Get(const std::string& path);
    // Clears read-only and the stored bits (the target of a copy or unzip).
    static bool SetNormal(const std::string& path) { return Set(path, kNormal); }
};

}  // namespace kivora
