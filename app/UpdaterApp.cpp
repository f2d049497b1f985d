#include "app/UpdaterApp.h"

namespace kivora {

CUpdaterApp::CUpdaterApp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine_ += ' ';
        }
        commandLine_ += argv[i];
    }
}

int CUpdaterApp::Run() {
    return exitCode_;
}

}  // namespace kivora
