#include "app/ServiceRegistry.h"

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

}  // namespace

void CServiceRegistry::RegisterAll() {
    EngineServices& services = EngineServices::Default();
    RegisterTransfer(services);
}

}  // namespace kivora
