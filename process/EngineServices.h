// EngineServices: the pieces of other subsystems that the update-process
// engine calls, gathered so that each plugs in without editing the engine and
// tests can give an engine its own set.
//
// EngineServices::Default() is the process-wide set a CUpdateProcess made
// without arguments copies at construction. Start-up (and each subsystem's
// registration function it calls) fills it on the main thread before the
// engine is created; it is not touched while an engine runs. Every hook is
// optional: an empty one does what the comment beside it says.
//
// Threads: the engine calls every hook on its own thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/ModeWindow.h"
#include "platform/WorkerThread.h"
#include "process/TaskFactory.h"
#include "transfer/TransferSetup.h"

namespace kivora {

struct EngineServices {
    // Task threads by task number (1, 6, 7, 9). A task without a creator
    // cannot start, which ends the update.
    TaskFactory tasks;

    // Mode windows by exact mode name. The default set holds "hidden"; the
    // user interface adds "full", "silent" and "verysilent".
    std::map<std::string, ModeWindowFactory> windows;

    // Loads the installed-sections store from this file (empty: nothing).
    std::function<void(const std::string& sectionsFile)> loadInstalledSections;
    // Records a section selected by the user with its version (empty: nothing).
    std::function<void(const std::string& name, const std::string& version)> recordInstalledSection;
    // Configures the transfer facade (empty: nothing).
    std::function<void(const TransferSetup& setup)> configureTransfer;

    // Event action closeapplication. Whether a process with this executable
    // name runs (empty: none runs), and closing it, which may ask the user and
    // marks the application as closed (empty: nothing to close, success).
    std::function<bool(const std::string& fileName)> isApplicationRunning;
    std::function<bool(const std::string& title, const std::string& fileName)> closeApplication;

    // Shows the about box modally (empty: nothing is shown).
    std::function<void()> showAbout;

    // The finish of a completed installation, run once at the engine's end
    // after ONCLOSE and after the window is gone (empty: nothing).
    std::function<void(const RunState& run)> finishUpdate;

    // How long the engine waits for a task thread it has told to stop; one
    // still running then is left running and nothing is started beside it.
    std::chrono::milliseconds taskEndBound{30000};

    // The set with the built-in hidden mode and no tasks or hooks.
    static EngineServices Basic();
    // The process-wide set, Basic() until start-up adds to it.
    static EngineServices& Default();
};

}  // namespace kivora
