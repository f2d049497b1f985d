/*
 * Keeps one process-wide restart handler and creates the command-based one when Current finds
 * none. A handler installed earlier takes its place, and installing null makes the next Current
 * create the default again. gMutex covers the pointer only; Request runs after the lock is
 * released.
 */
#include "platform/SystemRestart.h"

#include <cstdlib>
#include <string>

#include "platform/Mutex.h"
#include "platform/MutexLock.h"
#include "platform/ProcessLauncher.h"

namespace kivora {
namespace {

class CommandRestart : public SystemRestart {
  public:
    bool Request() override {
        const char* command = std::getenv("KIVORA_RESTART_COMMAND");
        // A variable that is set but empty counts as unset.
        if (command && *command) {
            return ProcessLauncher::Start(command, "", true).exitCode == 0;
        }
        for (const char* systemctl : {"/usr/bin/systemctl", "/bin/systemctl"}) {
            auto result = ProcessLauncher::Start(systemctl, "reboot", true);
            // The second path is tried only when the first did not start; a systemctl that ran and
            // failed settles the answer.
            if (result.started) {
                return result.exitCode == 0;
            }
        }
        return false;
    }
};

Mutex gMutex;
std::shared_ptr<SystemRestart> gRestart GUARDED_BY(gMutex);

}  // namespace

SystemRestart& SystemRestart::Current() {
    MutexLock lock(gMutex);
    if (!gRestart) {
        gRestart = std::make_shared<CommandRestart>();
    }
    return *gRestart;
}

void SystemRestart::Install(std::shared_ptr<SystemRestart> restart) {
    MutexLock lock(gMutex);
    gRestart = std::move(restart);
}

}  // namespace kivora
