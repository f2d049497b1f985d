// The close-application count-down of the install task: the view contract
// is CountdownLogic's; this class closes the application through
// CProcessControl and takes its texts from the language table.
//
// Threads: one object is used by the thread that runs the dialog.
#pragma once

#include <chrono>
#include <string>

#include "core/CountdownLogic.h"

namespace kivora {

class CCloseApplicationCountdown : public CountdownLogic {
  public:
    CCloseApplicationCountdown(std::string name, std::string path, int seconds = 60,
                               std::chrono::milliseconds period = std::chrono::seconds(1));

    const std::string& Name() const override { return name_; }
    const std::string& Path() const override { return path_; }
    int TotalSeconds() const override { return total_; }
    int RemainingSeconds() const override { return remaining_; }
    int Progress() const override { return progress_; }  // 0 .. TotalSeconds()
    std::chrono::milliseconds Period() const override { return period_; }

    std::string Title() const override;
    std::string Explanation() const override;

    void Start() override;
    bool Tick() override;
    void EndNow() override;

  private:
    std::string name_;
    std::string path_;
    int total_;
    int remaining_;
    int progress_ = 0;
    std::chrono::milliseconds period_;
};

}  // namespace kivora
