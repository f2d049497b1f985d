/*
 * Estimates speed as the bytes gained between the oldest and newest kept samples, divided by the
 * time between them.
 */
#include "ui/TransferRate.h"

namespace kivora {

void CTransferRate::Add(int64_t bytes, Clock::time_point at) {
    if (!samples_.empty() && bytes < samples_.back().second) {
        samples_.clear();
    }
    samples_.emplace_back(at, bytes);
    // The oldest sample inside the window stays as the span's start.
    while (samples_.size() > 2 && at - samples_[1].first >= kWindow) {
        // With samples at 0, 2, 4 and 7 s, the first goes because 7 - 2 reaches the window; the
        // one at 2 s stays.
        samples_.pop_front();
    }
}

double CTransferRate::BytesPerSecond() const {
    if (samples_.size() < 2) {
        return 0;
    }
    const auto span = samples_.back().first - samples_.front().first;
    // Also keeps a zero span out of the division.
    if (span < kLeast) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
}

}  // namespace kivora
