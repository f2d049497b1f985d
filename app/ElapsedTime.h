// Measures how long an update took and formats it as hours, minutes,
// seconds and milliseconds.
#pragma once

#include <chrono>
#include <string>

namespace kivora {

class CElapsedTime {
  public:
    CElapsedTime() : start_(std::chrono::steady_clock::now()) {}
    int Milliseconds() const;

    // "%d:%02d:%02d:%03d" of hours, minutes, seconds and milliseconds.
    static std::string Format(int milliseconds);
    // "Update took <formatted> (hh:mm:ss:ms)".
    static std::string TookLine(int milliseconds);

  private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kivora
