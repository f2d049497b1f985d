/*
 * Builds the step list of the files sub-thread from the update model, keeping the order of the
 * files and of the actions within each.
 */
#include "install/InstallFiles.h"

#include "core/Messages.h"
#include "description/UpdateFile.h"

namespace kivora {

CInstallFiles::CInstallFiles(RunState run) : CInstallItems(run, "CInstallFiles", SUBTASK_FILES) {}

std::vector<CInstallItems::Entry> CInstallFiles::MakeSteps() const {
    const CUpdateFile& update = Run().model;
    std::vector<Entry> entries;
    for (int i = 0; i < update.FileCount(); ++i) {
        const CFileData& file = *update.File(i);
        if (!file.needsUpdate) {
            continue;
        }
        for (const FileAction& action : file.actions) {
            // An action for which ForAction returns null gets no entry, so it adds nothing to the
            // totals either.
            if (std::shared_ptr<CInstallStep> step = CInstallStep::ForAction(action)) {
                entries.push_back({file.name, std::move(step)});
            }
        }
    }
    return entries;
}

}  // namespace kivora
