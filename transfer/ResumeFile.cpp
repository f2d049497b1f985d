#include "transfer/ResumeFile.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

bool LocalTime(int64_t unixTime, std::tm& out) {
    if (unixTime <= 0) {
        return false;
    }
    std::time_t t = static_cast<std::time_t>(unixTime);
    return localtime_r(&t, &out) != nullptr;
}

std::string Format(int64_t unixTime, const char* format, const char* unknown) {
    std::tm tm{};
    if (!LocalTime(unixTime, tm)) {
        return unknown;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

}  // namespace

std::string CResumeFile::Stamp(int64_t unixTime) {
    return Format(unixTime, "%04d%02d%02d%02d%02d%02d", kUnknownStamp);
}

std::string CResumeFile::DateText(int64_t unixTime) {
    std::string text = Format(unixTime, "%04d-%02d-%02d/%02d:%02d:%02d", kUnknownDateTime);
    return text.substr(0, 10);
}

std::string CResumeFile::DateTimeText(int64_t unixTime) {
    return Format(unixTime, "%04d-%02d-%02d/%02d:%02d:%02d", kUnknownDateTime);
}

std::optional<std::string> CResumeFile::Read(const std::string& resumePath) {
    const std::optional<std::string> bytes = File::ReadWholeFile(resumePath, File::kFollowLinks);
    if (!bytes) {
        return std::nullopt;
    }
    return TextCodec::Utf16LeBytesToUtf8(*bytes);
}

bool CResumeFile::Write(const std::string& resumePath, const std::string& stamp) {
    std::ofstream out(resumePath, std::ios::binary | std::ios::trunc);
    std::string bytes = TextCodec::Utf8ToUtf16LeBytes(stamp);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool CResumeFile::Matches(const std::string& localPath, const std::string& stamp) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(localPath, ec)) {
        return false;
    }
    std::optional<std::string> stored = Read(PathFor(localPath));
    return stored && *stored != kUnknownStamp && *stored == stamp;
}

}  // namespace kivora
