/*
 * Builds one CRegistryStep for each registry item of the update, in the order of the model, and
 * hands the list to the base class CInstallItems.
 */
#include "install/InstallRegistry.h"

#include "core/Messages.h"
#include "description/UpdateFile.h"
#include "install/RegistryStep.h"

namespace kivora {

CInstallRegistry::CInstallRegistry(RunState run)
    : CInstallItems(run, "CInstallRegistry", SUBTASK_REGISTRY) {}

std::vector<CInstallItems::Entry> CInstallRegistry::MakeSteps() const {
    const CUpdateFile& update = Run().model;
    std::vector<Entry> entries;
    for (int i = 0; i < update.RegistryCount(); ++i) {
        entries.push_back({{}, std::make_shared<CRegistryStep>(*update.Registry(i))});
    }
    return entries;
}

}  // namespace kivora
