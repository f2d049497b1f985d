/*
 * Writes one registry value after its old state has been saved. Write splits the key, opens or
 * creates the sub-key, and converts the text according to the item's type. Perform drops its
 * result, so an item that can't be written still counts as done; only a refused change token stops
 * the step.
 */
#include "install/RegistryStep.h"

#include "install/Registry.h"

namespace kivora {

bool CRegistryStep::Write(const CRegistryData& item) {
    std::optional<RegistryPath> path = CRegistry::SplitKey(item.key);
    if (!path) {
        return false;
    }
    CRegistry registry;
    // An existing key is opened as it is; creation is tried only when that fails, and the second
    // OpenKey confirms that the store now has the key.
    if (!registry.OpenKey(path->root, path->subKey) &&
        !(registry.CreateKey(path->root, path->subKey) &&
          registry.OpenKey(path->root, path->subKey))) {
        return false;
    }
    bool written = false;
    if (item.type == "string") {
        written = registry.WriteString(path->valueName, item.value);
    } else if (item.type == "dword") {
        written = registry.WriteDword(path->valueName, CRegistry::ParseDword(item.value));
    } else if (item.type == "binary") {
        if (std::optional<std::string> bytes = CRegistry::ParseBinary(item.value)) {
            written = registry.WriteBinary(path->valueName, *bytes);
        }
    }
    registry.CloseKey();
    return written;
}

bool CRegistryStep::BackUp(CInstallTransaction& transaction) {
    return transaction.SaveRegistryValue(item_.key) || BackupFailed(transaction, item_.key);
}

StepStatus CRegistryStep::Perform(CStepHost& host) {
    host.StartItem(IDS_ACTION_REGISTRY, 1);
    CInstallTransaction::ChangeToken token = MayChange();
    if (!token) {
        return StepStatus::kStopped;
    }
    Write(item_);
    host.SetItemDone(1);
    return StepStatus::kDone;
}

}  // namespace kivora
