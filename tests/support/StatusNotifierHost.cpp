/*
 * Runs a bus daemon and a Python watcher connected to it, whose printed lines land in a log file.
 * WaitForLine polls that log, and Start() uses it too, taking the line "watching" as the sign that
 * the watcher is ready.
 */
#include "tests/support/StatusNotifierHost.h"

#include <filesystem>
#include <sstream>

#include "tests/support/WaitUntil.h"

namespace kivora::test {

using namespace std::chrono_literals;

StatusNotifierHost::~StatusNotifierHost() {
    watcher_.Stop();
    bus_.Stop();
}

// Importing the modules first makes a missing one fail at once instead of after the 20 s wait.
// Python's -u keeps its output unbuffered; otherwise lines could sit in the child's buffer and
// WaitForLine would not see them in time.
bool StatusNotifierHost::Start() {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon") ||
        !LoopbackProcess::Run({"/usr/bin/python3", "-c", "import dbus, gi.repository.GLib"})) {
        return false;
    }
    const std::string socket = (dir_ / "bus").string();
    address_ = "unix:path=" + socket;
    if (!bus_.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=" + address_},
                    (dir_ / "bus.log").string()) ||
        !WaitUntil([&] { return std::filesystem::exists(socket); }, 10s)) {
        return false;
    }
    // The watcher never sees the user's home or bus.
    return watcher_.Start(
               {"/usr/bin/env", "HOME=" + dir_.str(), "DBUS_SESSION_BUS_ADDRESS=" + address_,
                "/usr/bin/python3", "-u", KIVORA_SOURCE_DIR "/tests/support/sni_watcher.py"},
               LogPath()) &&
           WaitForLine({"watching"}, 20s);
}

std::string StatusNotifierHost::Recorded() const {
    std::error_code error;
    return std::filesystem::exists(LogPath(), error) ? TempDir::Read(LogPath()) : std::string();
}

// All parts must be on the same line, in any order: {"a", "b"} matches "b a" but not "a" and "b"
// on separate lines. Lines logged before the call count as well.
bool StatusNotifierHost::WaitForLine(const std::vector<std::string>& parts,
                                     std::chrono::milliseconds deadline) const {
    return WaitUntil(
        [&] {
            std::istringstream lines(Recorded());
            for (std::string line; std::getline(lines, line);) {
                bool all = true;
                for (const std::string& part : parts) {
                    all = all && line.find(part) != std::string::npos;
                }
                if (all) {
                    return true;
                }
            }
            return false;
        },
        deadline);
}

}  // namespace kivora::test
