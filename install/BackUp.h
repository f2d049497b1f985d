// CBackUp: saves what an install step is about to change and records the
// undo step (restore action) in the run's list, CRestoreActionList::Run().
// One worker per request: the owner creates it, sets itself as owner, starts
// it and calls one Back...() request; the worker posts BACKUPCOMPLETE_ID (0, 0)
// exactly once, forwards its copy's progress as BACKUPPROGRESS_ID, and ends
// by itself after completing.
//
// A path that the run has already saved or marked for deletion is not saved
// again: its first backup is the state before the update, and a second copy
// would overwrite it with the update's own intermediate state.
//
// Threads: the requests run on the owner's thread; copy reports are handled
// on the worker's thread.
#pragma once

#include <memory>
#include <string>

#include "platform/WorkerThread.h"

namespace kivora {

class CBackUp : public WorkerThread {
  public:
    // copy (NEWLOCATION), delete (LOCATION), INI item (LOCATION).
    void BackUpFile(const std::string& path);
    // unzip (DESTINATION).
    void BackUpFolder(const std::string& path);
    // register (LOCATION): only the undo step.
    void BackUpRegistration(const std::string& path);
    // registry item (KEY): the previous value's type and bytes, or that it
    // did not exist.
    void BackUpRegistryValue(const std::string& key);

    // The rollback folder followed by `path` made absolute and without its
    // leading "/"; empty when there is no rollback folder.
    static std::string BackupPath(const std::string& path);

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    void Complete();

    std::string path_;
    std::string backup_;
    bool folder_ = false;
    bool completed_ = false;  // only touched on the worker's thread after the request
    std::shared_ptr<WorkerThread> copyWorker_;
};

}  // namespace kivora
