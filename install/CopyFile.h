// CCopyFile: copies one file on its own thread and reports to its owner.
//
// Reports: TRANSFERPROGRESS_ID (value, weight) whenever the progress value
// changes; STEP_ID when done (also right away when the target exists and
// fail-if-exists is set); ERROR_ID ERROR_FILENOTFOUND (source missing),
// ERROR_COPYFILE (source or target cannot be opened) or ERROR_WRITEFILE
// (target folder cannot be created) with lParam 0 and no STEP_ID; ERROR_ID
// ERROR_COPYFILE followed by STEP_ID when the copy itself fails. The thread ends by itself after its last report.
//
// `hold` is kept until the copy has ended (the install keeps a rollback from
// starting while a change is being made).
//
// Threads: StartCopy() is called on the owner's thread after Start() and
// SetOwner(); the bytes are copied on the worker's thread.
#pragma once

#include <memory>
#include <string>

#include "install/FileCopier.h"
#include "platform/WorkerThread.h"

namespace kivora {

class CCopyFile : public WorkerThread {
  public:
    void StartCopy(const std::string& source, const std::string& target, bool failIfExists,
                   FileCopier::ModeRule rule = FileCopier::ModeRule::kWritable,
                   std::shared_ptr<void> hold = {});

  protected:
    void OnMessage(const Message& message) override;

  private:
    void Transfer();

    FileCopier copier_;
    std::string target_;
    int weight_ = 0;
    int lastValue_ = 0;
    std::shared_ptr<void> hold_;
};

}  // namespace kivora
