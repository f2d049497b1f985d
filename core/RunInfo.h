// CRunInfo: facts about this run that several steps share.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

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

  private:
    CRunInfo() = default;

    mutable std::mutex mutex_;
    std::string settingsFile_;  // GUARDED_BY(mutex_)
    std::atomic<bool> applicationClosed_{false};
};

}  // namespace kivora
