/*
 * Counts journal appends and the entries following each, and kills the process when the counts
 * match the numbers read from the environment.
 */
#include "install/TestCrashPoint.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/ProcessList.h"

namespace kivora {
namespace {

struct Switch {
    long step = 0;   // 0: off
    long entry = 0;  // 0: right after the step
};

const Switch& Configured() {
    static const Switch configured = [] {
        Switch s;
        const char* text = std::getenv(CTestCrashPoint::kVariable);
        if (!text || !*text) {
            return s;
        }
        char* end = nullptr;
        s.step = std::strtol(text, &end, 10);
        // "3:5" gives step 3 and entry 5; "3" leaves entry at 0, which ends the process right
        // after the third append.
        if (end && *end == ':') {
            s.entry = std::strtol(end + 1, nullptr, 10);
        }
        return s;
    }();
    return configured;
}

std::atomic<long> steps{0};
std::atomic<long> entries{0};

[[noreturn]] void EndNow() {
    ProcessList::ForceEnd(ProcessList::CurrentPid());
    std::abort();  // not reached: SIGKILL cannot be caught
}

}  // namespace

void CTestCrashPoint::AfterJournalStep() {
    const Switch& s = Configured();
    if (s.step == 0) {
        return;
    }
    const long step = ++steps;
    if (step == s.step && s.entry == 0) {
        EndNow();
    }
    // Each append restarts the entry count, so K is counted from the N-th append alone.
    entries = 0;
}

void CTestCrashPoint::AfterEntry() {
    const Switch& s = Configured();
    // The order of the tests matters: entries is incremented only while the chosen step is the
    // latest.
    if (s.step != 0 && s.entry != 0 && steps.load() == s.step && ++entries == s.entry) {
        EndNow();
    }
}

}  // namespace kivora
