// QtUiBackend: the Qt side of UiBackend. It probes the display with xcb
// before any QApplication exists (a display that cannot be opened would make
// QApplication abort), makes the application object on the main thread,
// runs its event loop, and makes the mode windows registered by mode name.
//
// Threads: as UiBackend says; Register() while the module is attached.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/UiBackend.h"
#include "platform/CondVar.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

class QApplication;

namespace kivora {

class QtUiBackend : public UiBackend {
  public:
    using WindowMaker = std::function<std::unique_ptr<ModeWindow>(const ModeWindowContext&)>;

    QtUiBackend();
    ~QtUiBackend() override;

    // The window makers by mode name ("full", "silent", "verysilent").
    static std::map<std::string, WindowMaker>& Windows();

    bool ProbeDisplay() override;
    // Reads the font configuration (the longest step before a first layout)
    // while the application object is made; once it exists, connects the
    // session bus on a thread of its own (the accessibility bridge waits for
    // it when a window makes its first widget) while it loads the default
    // font, does CModeFullSheet::PrepareAhead() for the wizard and paints
    // the program's icon.
    void WarmUp(const std::string& modeName) override;
    void EndWarmUp() override;
    void EnsureApplication() override;
    void Exec() override;
    void Quit() override;
    void Post(std::function<void()> work) override;
    void Shutdown() override;

    std::unique_ptr<ModeWindow> MakeModeWindow(const ModeWindowContext& context) override;
    std::shared_ptr<DialogService> Dialogs() override;

    bool ShowAbout() override;
    bool SelectLanguage() override;
    std::optional<int> RunProxySettings() override;
    std::optional<int> RunRestore() override;
    std::optional<int> RunLogViewer(const std::string& logPath) override;

  private:
    QApplication* application_ = nullptr;  // made here, so deleted here
    std::shared_ptr<DialogService> dialogs_;
    enum class Application { kAwaited, kMade, kNone };
    // Ahead of the application object: false when the run goes without one.
    bool AwaitApplication() EXCLUDES(stateMutex_);
    void SetApplication(Application state) EXCLUDES(stateMutex_);

    Mutex fontsMutex_;  // held while the font configuration is read ahead
    Mutex aheadMutex_;  // held while warming up with the application object
    Mutex stateMutex_;
    CondVar stateChanged_;
    Application applicationState_ GUARDED_BY(stateMutex_) = Application::kAwaited;
};

}  // namespace kivora
