// CUpdaterApp: start-up and the choice of run mode.
#pragma once

#include <string>

namespace kivora {

class CUpdaterApp {
public:
    CUpdaterApp(int argc, char** argv);
    // Runs start-up and the chosen run mode; returns the process exit code.
    int Run();

private:
    std::string commandLine_;
    int exitCode_ = 0;
};

}  // namespace kivora
