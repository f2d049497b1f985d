// CTransferRate: the speed of a download as a user reads it, from the byte
// counts seen over the last few seconds (a moving window, so a stall shows
// soon and one fast burst does not promise too much).
//
// Threads: one at a time (the GUI thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace kivora {

class CTransferRate {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kWindow{5};
    // Less than this seen: no speed yet.
    static constexpr std::chrono::milliseconds kLeast{1000};

    // `bytes` done so far at `at`. A count below the last one (the download
    // started over at another source) begins afresh.
    void Add(int64_t bytes, Clock::time_point at);
    // Bytes per second over the window; 0 while too little was seen.
    double BytesPerSecond() const;
    void Reset() { samples_.clear(); }

  private:
    std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

}  // namespace kivora
