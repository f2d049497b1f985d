// CUndoStep: carries out one restore action, putting back exactly what its
// backup saved: a file with its bytes, permission bits and times, a link as a
// link. What the run made where a saved file was (a folder) goes first. A
// delete removes the file, link or whole folder the run made. Registry
// values come back with their type and bytes, or are removed when they did
// not exist. Backups saved as whole folders (restore information of earlier
// builds) are copied back file by file, a mirrored one after removing what
// its backup lacks.
//
// Threads: the calling thread.
#pragma once

#include <cstdint>
#include <functional>

#include "description/RestoreInfo.h"

namespace kivora {

class CUndoStep {
  public:
    // Bytes copied so far and the size of the file being copied.
    using Progress = std::function<void(int64_t done, int64_t size)>;

    // False when the step could not be carried out; a replay goes on with
    // the next one.
    // With `keepBackup` (a restore, which may be undone and made again) a
    // backup is never used up: a file goes back as another name of it.
    static bool Perform(const CRestoreActionBase& action, const Progress& progress = {},
                        bool keepBackup = false);
    // Progress steps: a copy weighs the transfer weight of its backup's size,
    // the others one step each.
    static int64_t Steps(const CRestoreActionBase& action);
};

}  // namespace kivora
