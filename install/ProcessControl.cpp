/*
 * Finds the processes that run a program and signals them, or hands the closing to the count-down
 * dialog. Each lookup goes through ProgramPath, so a bare file name and its full path in the
 * application folder find the same processes. The count-down timing is the state shared between
 * calls.
 */
#include "install/ProcessControl.h"

#include <atomic>

#include "core/DialogService.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "install/CloseApplicationCountdown.h"
#include "platform/ProcessList.h"

namespace kivora {
namespace {

// Atomic because any thread may read them, but stored one after the other: a reader between the
// two stores would see a mixed pair, so the timing is set before a count-down starts. The defaults
// give 60 ticks of 1000 ms, one minute.
std::atomic<int> gSeconds{60};
std::atomic<long long> gPeriodMs{1000};

}  // namespace

std::string CProcessControl::ProgramPath(const std::string& path) {
    // An empty path stays empty instead of turning into the application folder itself. A path with
    // any "/" is taken as written.
    if (path.empty() || path.find('/') != std::string::npos) {
        return path;
    }
    return CPathResolver::Instance().AppFolder() + path;
}

bool CProcessControl::IsApplicationRunning(const std::string& exePath) {
    return !ProcessList::FindByProgram(ProgramPath(exePath)).empty();
}

bool CProcessControl::CloseApplication(const std::string& displayName, const std::string& exePath) {
    if (!IsApplicationRunning(exePath)) {
        return true;
    }
    CCloseApplicationCountdown countdown(displayName, exePath, CountdownSeconds(),
                                         CountdownPeriod());
    if (!DialogService::Current().RunCloseApplicationCountdown(countdown)) {
        return false;
    }
    // The finish restarts only an application the updater itself closed.
    CRunInfo::Instance().SetApplicationClosed(true);
    return true;
}

bool CProcessControl::CloseProcesses(const std::string& exePath, bool force) {
    const std::vector<ProcessEntry> found = ProcessList::FindByProgram(ProgramPath(exePath));
    if (found.empty()) {
        return true;
    }
    for (const ProcessEntry& process : found) {
        if (process.pid == ProcessList::CurrentPid()) {
            continue;  // an application path naming the updater itself
        }
        if (force) {
            ProcessList::ForceEnd(process.pid);
        } else {
            ProcessList::AskToClose(process.pid);
        }
    }
    // False even though the signals were sent, since a signalled process may still be running; a
    // later call that finds none returns true.
    return false;
}

void CProcessControl::SetCountdownTiming(int seconds, std::chrono::milliseconds period) {
    gSeconds.store(seconds);
    gPeriodMs.store(period.count());
}

int CProcessControl::CountdownSeconds() {
    return gSeconds.load();
}

std::chrono::milliseconds CProcessControl::CountdownPeriod() {
    return std::chrono::milliseconds(gPeriodMs.load());
}

}  // namespace kivora
