// CFileDigest: the MD5 or SHA-256 of a file's bytes as lower-case
// hexadecimal digits, read in blocks (files may be many GiB). Needs only the
// C library and OpenSSL, so the vendor's signing tool builds the same code.
//
// Threads: any.
#pragma once

#include <string>

namespace kivora {

class CFileDigest {
  public:
    // 32 digits; empty when the file is missing or cannot be read to its end.
    static std::string Md5(const std::string& path);
    // 64 digits; empty when the file is missing or cannot be read to its end.
    static std::string Sha256(const std::string& path);
};

}  // namespace kivora
