// TransferSetup: what a run gives the transfer facade at its start - the
// credentials, the server time-out, the connection and proxy sections of its
// settings, the configured window mode and the owner for authentication
// prompts. (A proxy login typed during the run is the facade's own.)
#pragma once

#include <memory>
#include <string>

#include "core/Settings.h"

namespace kivora {

class WorkerThread;

struct TransferSetup {
    std::string httpUserName, httpPassword;
    std::string ftpUserName, ftpPassword;
    int serverTimeout = 0;
    ConnectionSettings connection;
    ProxySettings proxy;
    std::string runMode = "full";
    std::weak_ptr<WorkerThread> owner;

    static TransferSetup From(const CSettings& settings, std::weak_ptr<WorkerThread> owner) {
        TransferSetup setup;
        setup.httpUserName = settings.HttpUserName();
        setup.httpPassword = settings.HttpPassword();
        setup.ftpUserName = settings.FtpUserName();
        setup.ftpPassword = settings.FtpPassword();
        setup.serverTimeout = settings.ServerTimeout();
        setup.connection = settings.Connection();
        setup.proxy = settings.Proxy();
        setup.runMode = settings.RunMode();
        setup.owner = std::move(owner);
        return setup;
    }
};

}  // namespace kivora
