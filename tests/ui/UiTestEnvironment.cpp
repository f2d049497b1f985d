// Every user-interface test program serves windows from its main thread with
// the module's backend linked in, as the updater does with the loaded module.
#include <gtest/gtest.h>

#include "core/UiBackend.h"
#include "core/UiHost.h"

extern "C" kivora::UiBackend* kivora_ui_attach(int abiVersion);

namespace {

class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        kivora::UiHost& host = kivora::UiHost::Instance();
        host.BindUiThread();
        host.SetBackend(kivora_ui_attach(kivora::kUiAbiVersion));
        // Decided now, as the updater decides before any dialog: deciding
        // installs the module's dialog service, which must not replace one a
        // test installs later.
        host.Available();
    }
    void TearDown() override { kivora::UiHost::Instance().Shutdown(); }
};

const ::testing::Environment* const gUiEnvironment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
