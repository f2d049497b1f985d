/*
 * Turns what the disk says about a file into the texts that version, date and hash checks compare.
 * Both date functions build on LocalModificationTime and differ only in how much of the time they
 * print, while version and hash go to their own readers. No state is kept between calls, so each
 * call looks at the file afresh.
 */
#include "description/VersionCompare.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "description/FileDigest.h"
#include "platform/File.h"
#include "platform/FileVersion.h"

namespace kivora {
namespace {

std::optional<std::tm> LocalModificationTime(const std::string& path) {
    const std::optional<FileStatus> status = File::Stat(path);
    if (!status) {
        return std::nullopt;
    }
    const std::time_t seconds = static_cast<std::time_t>(status->modified.seconds);
    std::tm local{};
    // localtime_r fills the caller's own struct; localtime would share one static buffer between
    // threads.
    if (!localtime_r(&seconds, &local)) {
        return std::nullopt;
    }
    return local;
}

}  // namespace

std::string GetLocalFileVersion(const std::string& path) {
    std::optional<FileVersionInfo> info = FileVersion::Read(path);
    if (!info) {
        return kUnknownVersion;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u", info->parts[0], info->parts[1], info->parts[2],
                  info->parts[3]);
    return text;
}

std::string GetLocalFileDate(const std::string& path) {
    std::optional<std::tm> t = LocalModificationTime(path);
    if (!t) {
        return kUnknownDate;
    }
    char text[32];
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints as 2024-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t->tm_year + 1900, t->tm_mon + 1,
                  t->tm_mday);
    return text;
}

std::string GetLocalFileDateTime(const std::string& path) {
    std::optional<std::tm> t = LocalModificationTime(path);
    if (!t) {
        return kUnknownDateTime;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d/%02d:%02d:%02d", t->tm_year + 1900,
                  t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
    return text;
}

std::string GetLocalFileHash(const std::string& path) {
    return CFileDigest::Md5(path);
}

}  // namespace kivora
