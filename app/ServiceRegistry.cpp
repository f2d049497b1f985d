#include "app/ServiceRegistry.h"

#include "description/CheckVersion.h"
#include "description/InstalledSections.h"
#include "process/EngineServices.h"
#include "process/Messages.h"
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
}

void RegisterCheckVersion(EngineServices& services) {
    services.tasks.SetCreator(TASK_CHECKVERSION,
                              [] { return WorkerThread::Create<CCheckVersion>(); });
    services.loadInstalledSections = [](const std::string& sectionsFile) {
        CInstalledSections::Instance().LoadSectionsFile(sectionsFile);
    };
    services.recordInstalledSection = [](const std::string& name, const std::string& version) {
        CInstalledSections::Instance().SetInstalledVersion(name, version);
    };
}

}  // namespace

void CServiceRegistry::RegisterAll() {
    EngineServices& services = EngineServices::Default();
    RegisterTransfer(services);
    RegisterCheckVersion(services);
}

}  // namespace kivora
