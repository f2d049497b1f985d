// UiBackend: what the user-interface module offers the program, in plain
// C++ types. The module (ui/, Qt) implements it; the program reaches it only
// through UiHost, so hidden updates and the background check never load Qt.
//
// Threads: EnsureApplication(), Exec() and Shutdown() run on the main thread
// (the GUI thread); ProbeDisplay(), WarmUp(), EndWarmUp(), Post() and Quit()
// may be called from any thread; everything else runs on the GUI thread (UiHost marshals).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ModeWindow.h"

namespace kivora {

class DialogService;

// The module's kivora_ui_attach(abi) answers only for this number.
inline constexpr int kUiAbiVersion = 3;
inline constexpr const char* kUiAttachExport = "kivora_ui_attach";

class UiBackend {
  public:
    virtual ~UiBackend() = default;

    // Whether windows can be shown at all; decided before any application
    // object exists, so an unusable display never aborts the process.
    virtual bool ProbeDisplay() = 0;
    // Work that lets the first window come sooner, done on a helper thread
    // beside the main thread's start: what needs no application object while
    // the main thread makes it (which waits for that part rather than do it
    // twice), the rest once it exists. `modeName` is the user-interface mode
    // of an update run ("full" ...), empty for the other run modes.
    virtual void WarmUp(const std::string& modeName) = 0;
    // Ends a warm-up still waiting for the application object: the run
    // goes without one.
    virtual void EndWarmUp() = 0;
    // Makes the toolkit's application object once.
    virtual void EnsureApplication() = 0;
    // Runs the toolkit's event loop until Quit().
    virtual void Exec() = 0;
    // Ends Exec(); may come before Exec() has started, which then returns at once.
    virtual void Quit() = 0;
    // Runs `work` on the GUI thread from its event loop.
    virtual void Post(std::function<void()> work) = 0;
    // Deletes every window, then the application object.
    virtual void Shutdown() = 0;

    // The window of a visible mode; null when none can be made.
    virtual std::unique_ptr<ModeWindow> MakeModeWindow(const ModeWindowContext& context) = 0;
    // The windowed dialogs; null while the module has none.
    virtual std::shared_ptr<DialogService> Dialogs() = 0;

    // The about box, modally; false when the module does not offer it.
    virtual bool ShowAbout() = 0;
    // The select-language dialog, modally: OK sets the settings' LANGUAGE
    // (and, when asked to remember, writes it). False when not offered.
    virtual bool SelectLanguage() = 0;
    // The run modes' windows, modally. Each returns the run's exit code, or
    // nothing when the module does not offer that window. The restore reads
    // the settings and folders of the run; the log viewer shows `logPath`.
    virtual std::optional<int> RunProxySettings() = 0;
    virtual std::optional<int> RunRestore() = 0;
    virtual std::optional<int> RunLogViewer(const std::string& logPath) = 0;
};

}  // namespace kivora
