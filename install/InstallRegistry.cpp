#include "install/InstallRegistry.h"

#include "core/Messages.h"
#include "description/UpdateFile.h"
#include "install/InstallTexts.h"
#include "install/Registry.h"

namespace kivora {

CInstallRegistry::CInstallRegistry() : CInstallItems("CInstallRegistry", SUBTASK_REGISTRY) {}

int CInstallRegistry::ItemCount() const {
    return CUpdateFile::Instance().RegistryCount();
}

void CInstallRegistry::BackUpItem(CBackUp& worker, int index) {
    worker.BackUpRegistryValue(CUpdateFile::Instance().Registry(index)->key);
}

bool CInstallRegistry::WriteRegistryItem(const CRegistryData& item) {
    std::optional<RegistryPath> path = CRegistry::SplitKey(item.key);
    if (!path) {
        return false;
    }
    CRegistry registry;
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

void CInstallRegistry::WriteItem(int index) {
    StartItem(InstallText(IDS_ACTION_REGISTRY));
    WriteRegistryItem(*CUpdateFile::Instance().Registry(index));
    FinishItem();
}

}  // namespace kivora
