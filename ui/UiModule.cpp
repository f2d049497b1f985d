// The user-interface module's one export: the program asks for the backend
// with the interface version it was built with.
#include "core/UiBackend.h"
#include "ui/QtUiBackend.h"

extern "C" __attribute__((visibility("default"))) kivora::UiBackend* kivora_ui_attach(
    int abiVersion) {
    if (abiVersion != kivora::kUiAbiVersion) {
        return nullptr;
    }
    static kivora::QtUiBackend backend;
    return &backend;
}
