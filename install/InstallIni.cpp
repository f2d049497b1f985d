#include "install/InstallIni.h"

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "description/UpdateFile.h"
#include "install/InstallTexts.h"
#include "platform/IniFile.h"

namespace kivora {

CInstallIni::CInstallIni() : CInstallItems("CInstallIni", SUBTASK_INI) {}

int CInstallIni::ItemCount() const {
    return CUpdateFile::Instance().IniCount();
}

void CInstallIni::BackUpItem(CBackUp& worker, int index) {
    worker.BackUpFile(CUpdateFile::Instance().Ini(index)->location);
}

void CInstallIni::WriteItem(int index) {
    const CIniData& item = *CUpdateFile::Instance().Ini(index);
    StartItem(InstallText(IDS_ACTION_INI));
    const std::string folder = CPathResolver::FolderPart(item.location);
    const bool folderOk =
        folder == item.location || folder.empty() || CPathResolver::CreateFolderTree(folder);
    if (!folderOk || !IniFile::WriteString(item.location, item.group, item.key, item.value)) {
        RenameItem(CPathResolver::LastPart(item.location));
        PostToOwner(ERROR_ID, ERROR_WRITEFILE, 0, item.location);
    }
    FinishItem();
}

}  // namespace kivora
