// Waits for a condition the test cannot be told about (a file, a process, a
// bus name) by asking it every 20 ms until it holds or the deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kivora::test {

// True once `condition` holds; false when it still does not at `deadline`
// (asked one last time then).
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace kivora::test
