/*
 * Finds a display number without a socket or lock file, starts Xvfb on it and waits for its socket
 * to appear. The name is stored only on success, so it stays empty until then.
 */
#include "tests/support/XvfbDisplay.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

// Either trace is enough to count as taken, because a server may have left or made only one of the
// two.
bool Taken(int number) {
    const std::string n = std::to_string(number);
    return std::filesystem::exists("/tmp/.X11-unix/X" + n) ||
           std::filesystem::exists("/tmp/.X" + n + "-lock");
}

}  // namespace

bool XvfbDisplay::Start() {
    const std::string xvfb = "/usr/bin/Xvfb";
    if (!std::filesystem::exists(xvfb)) {
        return false;
    }
    // Tries 60 to 119. A server that exits or stays silent for 10 seconds costs only its number,
    // while a failure to launch the program ends the search, as another number would not help.
    for (int number = 60; number < 120; ++number) {
        if (Taken(number)) {
            continue;
        }
        const std::string name = ":" + std::to_string(number);
        const std::string log =
            (std::filesystem::temp_directory_path() / ("xvfb" + std::to_string(number) + ".log"))
                .string();
        if (!process_.Start({xvfb, name, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                            log)) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && process_.IsAlive()) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
                name_ = name;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        process_.Stop();  // lost a race for the number: try the next
    }
    return false;
}

std::string XvfbDisplay::UnusedName() {
    for (int number = 77; number < 200; ++number) {
        if (!Taken(number)) {
            return ":" + std::to_string(number);
        }
    }
    return ":199";
}

}  // namespace kivora::test
