#include "app/ServiceRegistry.h"

#include <memory>

#include "app/RegistryAutodial.h"
#include "core/Messages.h"
#include "core/UiBackend.h"
#include "core/UiHost.h"
#include "description/InstalledSections.h"
#include "install/Install.h"
#include "install/ProcessControl.h"
#include "install/Rollback.h"
#include "process/EngineServices.h"
#include "process/Finish.h"
#include "transfer/CheckVersion.h"
#include "transfer/ConnectionCheck.h"
#include "transfer/Download.h"
#include "transfer/Internet.h"

namespace kivora {
namespace {

void RegisterTransfer(EngineServices& services) {
    services.tasks.SetCreator(
        TASK_DOWNLOAD, [](const RunState& run) { return WorkerThread::Create<CDownload>(run); });
    services.configureTransfer = [](const TransferSetup& setup) {
        CInternet::Instance().Configure(setup);
    };
    CConnectionCheck::SetAutodialSetting(std::make_shared<CRegistryAutodial>());
}

void RegisterFinish(EngineServices& services) {
    CFinish::DefaultHooks().saveSections = [](const std::string& path) {
        CInstalledSections::Instance().SaveSectionsFile(path);
    };
    services.finishUpdate = [](const RunState& run) { CFinish(run).Run(); };
}

void RegisterInstall(EngineServices& services) {
    services.tasks.SetCreator(
        TASK_INSTALL, [](const RunState& run) { return WorkerThread::Create<CInstall>(run); });
    // Made when the rollback starts, so it takes every restore action the
    // install recorded up to then.
    services.tasks.SetCreator(TASK_ROLLBACK,
                              [](const RunState&) { return WorkerThread::Create<CRollback>(); });
    services.isApplicationRunning = [](const std::string& fileName) {
        return CProcessControl::IsApplicationRunning(fileName);
    };
    services.closeApplication = [](const std::string& title, const std::string& fileName) {
        return CProcessControl::CloseApplication(title, fileName);
    };
}

void RegisterCheckVersion(EngineServices& services) {
    services.tasks.SetCreator(TASK_CHECKVERSION, [](const RunState& run) {
        return WorkerThread::Create<CCheckVersion>(run);
    });
    services.loadInstalledSections = [](const std::string& sectionsFile) {
        CInstalledSections::Instance().LoadSectionsFile(sectionsFile);
    };
    services.recordInstalledSection = [](const std::string& name, const std::string& version) {
        CInstalledSections::Instance().SetInstalledVersion(name, version);
    };
}

// The visible modes' windows come from the user-interface module, loaded on
// the first request; without a usable display there is no window.
void RegisterWindows(EngineServices& services) {
    for (const char* mode : {"full", "silent", "verysilent"}) {
        services.windows[mode] = [](const ModeWindowContext& context) {
            std::unique_ptr<ModeWindow> window;
            UiHost& ui = UiHost::Instance();
            if (ui.Available()) {
                ui.RunOnUiThread([&] { window = ui.Backend()->MakeModeWindow(context); });
            }
            return window;
        };
    }
}

// The about box runs on the GUI thread while the engine waits (it has
// suspended the running task); with no user interface there is none.
void RegisterAbout(EngineServices& services) {
    services.showAbout = [] {
        UiHost& ui = UiHost::Instance();
        if (ui.Available()) {
            ui.RunOnUiThread([&ui] { ui.Backend()->ShowAbout(); });
        }
    };
}

}  // namespace

void CServiceRegistry::RegisterAll() {
    EngineServices& services = EngineServices::Default();
    RegisterTransfer(services);
    RegisterCheckVersion(services);
    RegisterInstall(services);
    RegisterFinish(services);
    RegisterWindows(services);
    RegisterAbout(services);
}

}  // namespace kivora
