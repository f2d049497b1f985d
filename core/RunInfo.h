// CRunInfo: facts about this run that several steps share.
#pragma once

#include <atomic>
#include <string>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class CRunInfo {
  public:
    static CRunInfo& Instance();

    std::string SettingsFile() const;
    void SetSettingsFile(const std::string& path);

    // Set by the steps that close or end the target application; read by the
    // finish to decide whether the application is restarted.
    bool ApplicationClosed() const { return applicationClosed_.load(); }
    void SetApplicationClosed(bool closed) { applicationClosed_.store(closed); }

    // The mode of the mode window the engine made last ("hidden", "full",
    // ...); empty before the first one.
    std::string WindowMode() const;
    void SetWindowMode(const std::string& mode);

  private:
    CRunInfo() = default;

    mutable Mutex mutex_;
    std::string settingsFile_ GUARDED_BY(mutex_);
    std::string windowMode_ GUARDED_BY(mutex_);
    std::atomic<bool> applicationClosed_{false};
};

}  // namespace kivora
