#include "app/ServiceRegistry.h"

#include <memory>

#include "app/RegistryAutodial.h"
#include "install/Install.h"
#include "install/ProcessControl.h"
#include "install/Rollback.h"
#include "process/EngineServices.h"
#include "process/Finish.h"
#include "process/Messages.h"
#include "transfer/ConnectionTest.h"
#include "transfer/Download.h"
#include "transfer/Internet.h"

namespace kivora {
namespace {

void RegisterTransfer(EngineServices& services) {
    services.tasks.SetCreator(TASK_DOWNLOAD, [] { return WorkerThread::Create<CDownload>(); });
    services.configureTransfer = [](const TransferSetup& setup) {
        CInternet& internet = CInternet::Instance();
        internet.SetHttpCredentials(setup.httpUserName, setup.httpPassword);
        internet.SetFtpCredentials(setup.ftpUserName, setup.ftpPassword);
        internet.SetServerTimeout(setup.serverTimeout);
        internet.SetOwner(setup.owner);
    };
    CConnectionTest::SetAutodialSetting(std::make_shared<CRegistryAutodial>());
}

void RegisterFinish(EngineServices& services) {
    services.finishUpdate = [] { CFinish().Run(); };
}

void RegisterInstall(EngineServices& services) {
    services.tasks.SetCreator(TASK_INSTALL, [] { return WorkerThread::Create<CInstall>(); });
    // Made when the rollback starts, so it takes every restore action the
    // install recorded up to then.
    services.tasks.SetCreator(TASK_ROLLBACK, [] { return WorkerThread::Create<CRollback>(); });
    services.isApplicationRunning = [](const std::string& fileName) {
        return CProcessControl::IsApplicationRunning(fileName);
    };
    services.closeApplication = [](const std::string& title, const std::string& fileName) {
        return CProcessControl::CloseApplication(title, fileName);
    };
}

}  // namespace

void CServiceRegistry::RegisterAll() {
    EngineServices& services = EngineServices::Default();
    RegisterTransfer(services);
    RegisterInstall(services);
    RegisterFinish(services);
}

}  // namespace kivora
