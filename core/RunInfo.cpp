#include "core/RunInfo.h"

namespace kivora {

CRunInfo& CRunInfo::Instance() {
    static CRunInfo instance;
    return instance;
}

std::string CRunInfo::SettingsFile() const {
    std::lock_guard lock(mutex_);
    return settingsFile_;
}

void CRunInfo::SetSettingsFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    settingsFile_ = path;
}

std::string CRunInfo::WindowMode() const {
    std::lock_guard lock(mutex_);
    return windowMode_;
}

void CRunInfo::SetWindowMode(const std::string& mode) {
    std::lock_guard lock(mutex_);
    windowMode_ = mode;
}

}  // namespace kivora
