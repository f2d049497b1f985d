/*
 * Turns modification times into local-time texts and keeps the stamp form in a small file beside
 * the download. The three text methods share Format(), which returns the caller's "unknown" text
 * when there is no usable time. Read() and Write() only convert the encoding; comparing stamps is
 * left to the caller.
 */
#include "transfer/ResumeFile.h"

#include <cstdio>
#include <ctime>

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
    // Every format passed in must take six integers in this order. The year counts from 1900 and
    // the month from 0, so 124 and 2 print as 2024 and 03.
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
    // The date is the first 10 characters: "2024-03-05/07:08:09" gives "2024-03-05", and the
    // unknown text is cut to kUnknownDate in the same way.
    return text.substr(0, 10);
}

std::string CResumeFile::DateTimeText(int64_t unixTime) {
    return Format(unixTime, "%04d-%02d-%02d/%02d:%02d:%02d", kUnknownDateTime);
}

std::optional<std::string> CResumeFile::Read(const std::string& resumePath) {
    const std::optional<std::string> bytes = File::ReadWholeFile(resumePath, 0, kMaxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return TextCodec::Utf16LeBytesToUtf8(*bytes);
}

bool CResumeFile::Write(const std::string& resumePath, const std::string& stamp) {
    File file = File::Open(resumePath, File::kWrite | File::kCreate | File::kTruncate, 0644);
    return file.IsOpen() && file.WriteAll(TextCodec::Utf8ToUtf16LeBytes(stamp)) && file.Close();
}

}  // namespace kivora
