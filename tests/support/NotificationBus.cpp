/*
 * Starts a display, a bus daemon, a notification server and a monitor in that order, since each
 * relies on the ones before it, and checks that the last three are ready before going on. The
 * monitor's output goes to a log in the temporary folder. WaitForNotify polls that log through
 * Recorded(), so a test sees calls only as the text the monitor printed.
 */
#include "tests/support/NotificationBus.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

// Keeps an unset variable (nullopt) apart from one set to an empty string, so that Restore can
// bring back either state.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
}

}  // namespace

// The bus's clients stop before the bus itself. The variable is restored only after a complete
// Start(): before that savedAddress_ is still empty, and restoring it would unset the caller's own
// address.
NotificationBus::~NotificationBus() {
    monitor_.Stop();
    server_.Stop();
    bus_.Stop();
    if (started_) {
        Restore("DBUS_SESSION_BUS_ADDRESS", savedAddress_);
    }
}

bool NotificationBus::Start() {
    for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/dbus-monitor",
                                "/usr/bin/dbus-send", "/usr/bin/dunst"}) {
        if (!std::filesystem::exists(program)) {
            return false;
        }
    }
    if (!display_.Start()) {
        return false;
    }
    const std::string socket = (dir_ / "bus").string();
    address_ = "unix:path=" + socket;
    // A running daemon is not yet a reachable one, so the wait is for its socket file to appear.
    if (!bus_.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--address=" + address_},
                    (dir_ / "bus.log").string()) ||
        !WaitUntil([&] { return std::filesystem::exists(socket); }, 10s)) {
        return false;
    }
    // The children never see the user's home, display or bus.
    const std::vector<std::string> environment = {
        "/usr/bin/env",
        "HOME=" + dir_.str(),
        "XDG_CONFIG_HOME=" + dir_.str() + "config",
        "XDG_RUNTIME_DIR=" + dir_.str(),
        "DISPLAY=" + display_.Name(),
        "DBUS_SESSION_BUS_ADDRESS=" + address_,
    };
    // Puts env and its assignments in front of a command; env sets them and then executes the
    // rest, leaving this process's own environment unchanged.
    const auto with = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), environment.begin(), environment.end());
        return argv;
    };
    if (!server_.Start(with({"/usr/bin/dunst"}), (dir_ / "dunst.log").string()) ||
        !WaitUntil([&] { return ServiceHasOwner(); }, 20s)) {
        return false;
    }
    // The monitor prints a signal such as NameAcquired once it is connected. Returning before that
    // could lose a Notify call sent right away.
    if (!monitor_.Start(with({"/usr/bin/dbus-monitor", "--address", address_,
                              "type='method_call',interface='org.freedesktop.Notifications',"
                              "member='Notify'"}),
                        (dir_ / "monitor.log").string()) ||
        !WaitUntil(
            [&] {
                return Recorded().find("NameAcquired") != std::string::npos ||
                       Recorded().find("signal") != std::string::npos;
            },
            10s)) {
        return false;
    }
    // Done last, so a failed start leaves the process's environment as it was.
    savedAddress_ = Variable("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    started_ = true;
    return true;
}

// The reply has to be read as well, because the query also succeeds with "boolean false" while
// nobody owns the name.
bool NotificationBus::ServiceHasOwner() const {
    std::string out;
    return LoopbackProcess::Run(
               {"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply",
                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"},
               &out) &&
           out.find("boolean true") != std::string::npos;
}

std::string NotificationBus::Recorded() const {
    std::error_code error;
    if (!std::filesystem::exists(dir_ / "monitor.log", error)) {
        return {};
    }
    return TempDir::Read(dir_ / "monitor.log");
}

// The whole log is searched on each poll, so a call recorded before this one began counts too. The
// parts may stand in any order but must all lie in the same call.
bool NotificationBus::WaitForNotify(const std::vector<std::string>& parts,
                                    std::chrono::milliseconds deadline) {
    return WaitUntil(
        [&] {
            const std::string recorded = Recorded();
            // One call: from its "member=Notify" line to the next message.
            for (size_t at = recorded.find("member=Notify"); at != std::string::npos;
                 at = recorded.find("member=Notify", at + 1)) {
                // With the match at 100 and the next "method call" at 400, the text taken is 300
                // characters. For the last call `end` is npos, and substr cuts the huge length
                // down to the end of the log.
                const size_t end = recorded.find("method call", at);
                const std::string call = recorded.substr(at, end - at);
                bool all = true;
                for (const std::string& part : parts) {
                    all = all && call.find(part) != std::string::npos;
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
