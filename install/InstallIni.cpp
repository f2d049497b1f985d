/*
 * Builds the step list of the INI sub-thread, one step for each INI item.
 */
#include "install/InstallIni.h"

#include "core/Messages.h"
#include "description/UpdateFile.h"
#include "install/IniStep.h"

namespace kivora {

CInstallIni::CInstallIni(RunState run) : CInstallItems(run, "CInstallIni", SUBTASK_INI) {}

std::vector<CInstallItems::Entry> CInstallIni::MakeSteps() const {
    const CUpdateFile& update = Run().model;
    std::vector<Entry> entries;
    for (int i = 0; i < update.IniCount(); ++i) {
        // The entry name stays empty; CIniStep sends the file's name itself when a write fails.
        entries.push_back({{}, std::make_shared<CIniStep>(*update.Ini(i))});
    }
    return entries;
}

}  // namespace kivora
