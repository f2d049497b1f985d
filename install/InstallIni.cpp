#include "install/InstallIni.h"

#include "core/Messages.h"
#include "description/UpdateFile.h"
#include "install/IniStep.h"

namespace kivora {

CInstallIni::CInstallIni() : CInstallItems("CInstallIni", SUBTASK_INI) {}

std::vector<CInstallItems::Entry> CInstallIni::MakeSteps() const {
    const CUpdateFile& update = CUpdateFile::Instance();
    std::vector<Entry> entries;
    for (int i = 0; i < update.IniCount(); ++i) {
        entries.push_back({{}, std::make_shared<CIniStep>(*update.Ini(i))});
    }
    return entries;
}

}  // namespace kivora
