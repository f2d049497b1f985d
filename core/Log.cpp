#include "core/Log.h"

#include <chrono>
#include <ctime>

#include "core/TextCodec.h"

namespace kivora {
namespace {

std::string TimeStamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    int millis =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%03d => ", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return buffer;
}

}  // namespace

CLog& CLog::Instance() {
    static CLog instance;
    return instance;
}

bool CLog::Open(const std::string& path, bool timeStamps) {
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fclose(file_);
    }
    file_ = std::fopen(path.c_str(), "wb");
    timeStamps_ = timeStamps;
    if (!file_) {
        return false;
    }
    std::fwrite("\xFF\xFE", 1, 2, file_);
    return true;
}

void CLog::SetTimeStamps(bool on) {
    std::lock_guard lock(mutex_);
    timeStamps_ = on;
}

void CLog::Write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!file_) {
        return;
    }
    std::string text = (timeStamps_ ? TimeStamp() : std::string()) + line + "\r\n";
    std::string bytes = TextCodec::Utf8ToUtf16LeBytes(text);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

void CLog::Close() {
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool CLog::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

}  // namespace kivora
