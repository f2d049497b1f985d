// The updater's entry point.
#include "app/UpdaterApp.h"

int main(int argc, char** argv) {
    kivora::CUpdaterApp app(argc, argv);
    return app.Run();
}
