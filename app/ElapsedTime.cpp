/*
 * Counts milliseconds from the object's construction on a steady clock, which changes to the
 * system time do not disturb, and turns such counts into text.
 */
#include "app/ElapsedTime.h"

#include <cstdio>

namespace kivora {

int CElapsedTime::Milliseconds() const {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Negative input counts as zero. Each step takes off the largest unit left: 3725042 gives
// "1:02:05:042".
std::string CElapsedTime::Format(int milliseconds) {
    int rest = milliseconds < 0 ? 0 : milliseconds;
    const int hours = rest / 3600000;
    rest %= 3600000;
    const int minutes = rest / 60000;
    rest %= 60000;
    const int seconds = rest / 1000;
    rest %= 1000;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d:%03d", hours, minutes, seconds, rest);
    return buffer;
}

std::string CElapsedTime::TookLine(int milliseconds) {
    return "Update took " + Format(milliseconds) + " (hh:mm:ss:ms)";
}

}  // namespace kivora
