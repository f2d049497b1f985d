// Asking the system to restart, behind an interface that tests replace.
//
// The real request runs the program named by the environment variable
// KIVORA_RESTART_COMMAND when it is set (tests point it at a script that
// leaves a mark), else "systemctl reboot". The program is started without a
// shell; the updater goes on ending whatever the outcome.
// Threads: any.
#pragma once

#include <memory>

namespace kivora {

class SystemRestart {
  public:
    virtual ~SystemRestart() = default;
    // True when the request was handed to the system.
    virtual bool Request() = 0;

    static SystemRestart& Current();
    static void Install(std::shared_ptr<SystemRestart> restart);
};

}  // namespace kivora
