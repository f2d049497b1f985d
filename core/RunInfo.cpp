/*
 * Keeps the settings file's path and the window mode for the whole process; both are copied in and
 * out under one mutex, so no reader meets a half-written text.
 */
#include "core/RunInfo.h"

#include "platform/MutexLock.h"

namespace kivora {

CRunInfo& CRunInfo::Instance() {
    static CRunInfo instance;
    return instance;
}

std::string CRunInfo::SettingsFile() const {
    MutexLock lock(mutex_);
    return settingsFile_;
}

void CRunInfo::SetSettingsFile(const std::string& path) {
    MutexLock lock(mutex_);
    settingsFile_ = path;
}

std::string CRunInfo::WindowMode() const {
    MutexLock lock(mutex_);
    return windowMode_;
}

void CRunInfo::SetWindowMode(const std::string& mode) {
    MutexLock lock(mutex_);
    windowMode_ = mode;
}

}  // namespace kivora
