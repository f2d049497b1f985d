#include "description/VersionCompare.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "description/FileDigest.h"
#include "platform/FileVersion.h"

namespace kivora {
namespace {

constexpr size_t kMaxParts = 50;

char SeparatorOf(const std::string& text) {
    for (char candidate : {'.', ',', '_', '|', '-', ' '}) {
        if (text.find(candidate) != std::string::npos) {
            return candidate;
        }
    }
    return '\0';
}

std::vector<std::string> SplitVersion(const std::string& text) {
    std::vector<std::string> parts;
    const char separator = SeparatorOf(text);
    size_t begin = 0;
    while (parts.size() < kMaxParts) {
        size_t end = separator ? text.find(separator, begin) : std::string::npos;
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
    return parts;
}

long PartValue(std::string part) {
    std::erase(part, ' ');
    return std::strtol(part.c_str(), nullptr, 10);
}

std::optional<std::tm> LocalModificationTime(const std::string& path) {
    std::error_code ec;
    auto written = std::filesystem::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    auto system = std::chrono::file_clock::to_sys(written);
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    std::tm local{};
    if (!localtime_r(&seconds, &local)) {
        return std::nullopt;
    }
    return local;
}

}  // namespace

int CompareVersions(const std::string& first, const std::string& second) {
    const std::vector<std::string> a = SplitVersion(first);
    const std::vector<std::string> b = SplitVersion(second);
    for (size_t i = 0; i < kMaxParts; ++i) {
        long left = i < a.size() ? PartValue(a[i]) : 0;
        long right = i < b.size() ? PartValue(b[i]) : 0;
        if (left < right) {
            return 2;
        }
        if (left > right) {
            return 1;
        }
    }
    return 0;
}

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
