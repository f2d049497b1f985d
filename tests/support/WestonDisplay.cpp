/*
 * Starts weston with this object's temporary folder as both home and runtime folder, then polls
 * for the socket file as the sign that clients can connect. The log goes into the same folder.
 */
#include "tests/support/WestonDisplay.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace kivora::test {

bool WestonDisplay::Start() {
    const std::string weston = "/usr/bin/weston";
    if (!std::filesystem::exists(weston)) {
        return false;
    }
    // Wayland refuses a runtime folder others may enter.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (!process_.Start({"/usr/bin/env", "XDG_RUNTIME_DIR=" + RuntimeFolder(), "HOME=" + dir_.str(),
                         weston, "--backend=headless-backend.so", "--socket=" + socket_,
                         "--idle-time=0", "--no-config"},
                        (dir_ / "weston.log").string())) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Checking IsAlive() ends the wait at once when weston exits early, instead of using up the 20
    // seconds.
    while (std::chrono::steady_clock::now() < deadline && process_.IsAlive()) {
        if (std::filesystem::exists(dir_ / socket_)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace kivora::test
