// The logic of the close-application dialog, apart from its view: the
// application's name and path, the remaining seconds, the progress and what
// each timer tick does. A view calls Start() when it opens, Tick() every
// Period() (ending with OK when it returns true), EndNow() for its End now
// button; Cancel simply stops calling and leaves the application running.
//
// Threads: one object is used by the thread that runs the dialog.
#pragma once

#include <chrono>
#include <string>

namespace kivora {

class CCloseApplicationCountdown {
  public:
    CCloseApplicationCountdown(std::string name, std::string path, int seconds = 60,
                               std::chrono::milliseconds period = std::chrono::seconds(1));

    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    int TotalSeconds() const { return total_; }
    int RemainingSeconds() const { return remaining_; }
    int Progress() const { return progress_; }  // 0 .. TotalSeconds()
    std::chrono::milliseconds Period() const { return period_; }

    // Caption and heading ("Close %s") and the explanation with the seconds left.
    std::string Title() const;
    std::string Explanation() const;

    // Asks the application to close normally.
    void Start();
    // One tick: true when the dialog is to end with OK (the application has
    // ended, or the count-down ran out and it was ended by force).
    bool Tick();
    void EndNow();

  private:
    std::string name_;
    std::string path_;
    int total_;
    int remaining_;
    int progress_ = 0;
    std::chrono::milliseconds period_;
};

}  // namespace kivora
