// BytesDigest: the SHA-256 of bytes in memory, as lower-case hexadecimal
// digits (the same text CFileDigest gives for a file of those bytes), for a
// result that is hashed while it is still in memory instead of being read
// back from the disk.
//
// Threads: any.
#pragma once

#include <string>
#include <string_view>

namespace kivora {

class BytesDigest {
  public:
    // 64 digits; empty when the crypto library is not there.
    static std::string Sha256(std::string_view bytes);
    // The 32 bytes of the digest themselves; empty likewise.
    static std::string Sha256Raw(std::string_view bytes);
};

}  // namespace kivora
