// Version, date and hash comparison: the version order of two version texts
// (core/VersionOrder.h) and the local side of each check (version, date, date-time and MD5 of a
// file on disk). Every failure maps to a value ("0.0.0.0", "1970-01-01",
// "1970-01-01/00:00:00", an empty hash), never to an error.
//
// Threads: any.
#pragma once

#include <string>

#include "core/VersionOrder.h"

namespace kivora {

inline constexpr const char* kUnknownVersion = "0.0.0.0";
inline constexpr const char* kUnknownDate = "1970-01-01";
inline constexpr const char* kUnknownDateTime = "1970-01-01/00:00:00";

// "%u,%u,%u,%u" of the file's version information; "0.0.0.0" without one.
std::string GetLocalFileVersion(const std::string& path);
// Last modification in local time, "%04d-%02d-%02d"; unknown when missing.
std::string GetLocalFileDate(const std::string& path);
// Last modification in local time, "%04d-%02d-%02d/%02d:%02d:%02d".
std::string GetLocalFileDateTime(const std::string& path);
// MD5 of the file as 32 lowercase hexadecimal digits; empty when the file is
// missing or cannot be read to its end.
std::string GetLocalFileHash(const std::string& path);

}  // namespace kivora
