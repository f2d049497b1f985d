/*
 * Claims the file names a self-update needs, or cancels the self-update if one cannot be claimed.
 * Prepare finds the planned entry, writes the copier, then reserves the staged name with an empty
 * file; a failure of either goes to SkipSelfUpdate, which changes the model and the on-close
 * events. Both files go through CreateOwnFile, where ownership is checked.
 */
#include "install/SelfUpdatePlacement.h"

#include <optional>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "description/EventTable.h"
#include "description/SelfUpdateInfo.h"
#include "description/UpdateFile.h"
#include "install/CopierResource.h"
#include "platform/File.h"
#include "platform/UserInfo.h"

namespace kivora {

bool CSelfUpdatePlacement::CreateOwnFile(const std::string& path, std::string_view bytes) {
    // In a shared temporary folder anyone may have made this name first.
    if (const std::optional<FileStatus> there = File::LinkStat(path)) {
        // LinkStat describes a link itself, so a link owned by another user is refused even if it
        // points to a file of ours.
        if (there->owner != UserInfo::Id() || !File::Unlink(path)) {
            return false;
        }
    }
    // Exclusive creation fails if the name is taken again after the unlink, instead of writing
    // into that file.
    File file = File::CreateExclusive(path, 0700);
    if (!file.IsOpen()) {
        return false;
    }
    // Close is checked too, since a write error may surface only there; a partial file is then
    // unlinked.
    if (!file.WriteAll(bytes) || !file.Close()) {
        File::Unlink(path);
        return false;
    }
    return true;
}

bool CSelfUpdatePlacement::PlaceCopier() {
    return PlaceCopier(CPathResolver::Instance().CopierPath());
}

bool CSelfUpdatePlacement::PlaceCopier(const std::string& copierPath) {
    return CreateOwnFile(copierPath, EmbeddedCopier());
}

void CSelfUpdatePlacement::Prepare(const RunState& run) {
    const int selfUpdate = SelfUpdateFileIndex(run.model);
    const std::string copier = run.paths.CopierPath();
    if (!PlaceCopier(copier)) {
        SkipSelfUpdate(run, selfUpdate, copier);
        return;
    }
    const std::string staged = CSelfUpdateInfo::StagedExecutable();
    if (selfUpdate >= 0 && !CreateOwnFile(staged, {})) {
        SkipSelfUpdate(run, selfUpdate, staged);
    }
}

void CSelfUpdatePlacement::RemoveLeftCopier() {
    const std::string copier = CPathResolver::Instance().CopierPath();
    const std::optional<FileStatus> there = File::LinkStat(copier);
    if (there && there->owner == UserInfo::Id()) {
        File::Unlink(copier);
    }
}

int CSelfUpdatePlacement::SelfUpdateFileIndex(const CUpdateFile& update) {
    const std::string staged = CSelfUpdateInfo::StagedExecutable();
    for (int i = 0; i < update.FileCount(); ++i) {
        for (const FileAction& action : update.File(i)->actions) {
            // The entry is recognised by its copy destination, not by its name or position.
            if (action.type == FileAction::kCopy && action.newLocation == staged) {
                return i;
            }
        }
    }
    return -1;
}

void CSelfUpdatePlacement::SkipSelfUpdate(const RunState& run, int fileIndex,
                                          const std::string& path) {
    CLog::Instance().Write("WARNING: " + path +
                           " cannot be created as our own file; self-update skipped");
    // With -1 there is no entry to switch off, but on-close runs of the copier are still dropped
    // below.
    if (fileIndex >= 0) {
        run.model.File(fileIndex)->needsUpdate = false;
    }
    const std::string copier = run.paths.CopierPath();
    std::erase_if(CEventTable::Instance().Slot(EVENT_ONCLOSE).actions,
                  [&copier](const EventAction& action) {
                      return action.type == EventAction::kRun && action.location == copier;
                  });
}

}  // namespace kivora
