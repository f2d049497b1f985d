// CSelfUpdatePlacement: puts the files of a self-update into the temporary
// folder (%temp%) before the install changes anything: the copier
// ("UpdaterCopy", the embedded bytes) and, when a self-update is planned,
// the name of the staged updater ("kivoraupdater", which the self-update's
// copy action then fills). Each is created exclusively with no link
// followed; a file already at the name is removed first when it is ours. A
// name held by a file that is not ours, or that cannot be removed, skips the
// self-update: its file entry is no longer processed and the on-close run of
// the copier is dropped, so no file the updater did not write is started.
//
// Threads: the install task's thread, before its sub-threads start (it
// changes the update model and the event table).
#pragma once

#include <string>
#include <string_view>

#include "description/RunState.h"

namespace kivora {

class CSelfUpdatePlacement {
  public:
    // Writes the copier to CPathResolver::CopierPath() (mode 0700); false
    // when the name is held by a file that is not ours, or on a file error.
    static bool PlaceCopier();
    static bool PlaceCopier(const std::string& copierPath);
    // Places the copier and, for a planned self-update, claims the staged
    // updater's name; skips the self-update with a log line on failure.
    static void Prepare(const RunState& run);
    // Removes a copier left by an earlier self-update; a file of that name
    // that is not ours is left alone.
    static void RemoveLeftCopier();

  private:
    static bool CreateOwnFile(const std::string& path, std::string_view bytes);
    // The update model's self-update entry (the copy to the staged
    // updater); -1 when no self-update is planned.
    static int SelfUpdateFileIndex(const CUpdateFile& model);
    static void SkipSelfUpdate(const RunState& run, int fileIndex, const std::string& path);
};

}  // namespace kivora
