// CCopyFolder: copies a folder tree file by file on its own thread.
//
// Sub-folders are created (empty ones too) and symbolic links are copied as
// links, never followed. A file that cannot be copied is reported with its
// ERROR_ID and the copy goes on with the next one, so as much as possible is
// saved. Reports TRANSFERPROGRESS_ID (files copied × 100 / file count ×
// folder weight / 100, folder weight) when the value changes and STEP_ID at
// the end; a missing source folder copies nothing and reports STEP_ID. The
// thread ends by itself after STEP_ID.
//
// Threads: StartFolderCopy() is called on the owner's thread after Start()
// and SetOwner(); the files are copied on the worker's thread, one per message.
#pragma once

#include <string>
#include <vector>

#include "platform/WorkerThread.h"

namespace kivora {

class CCopyFolder : public WorkerThread {
  public:
    void StartFolderCopy(const std::string& source, const std::string& target, bool failIfExists);

  protected:
    void OnMessage(const Message& message) override;

  private:
    enum class Kind { Folder, File, Link };
    struct Pair {
        Kind kind;
        std::string source;
        std::string target;
    };

    void BuildPairs(const std::string& source, const std::string& target);
    void CopyPair(const Pair& pair);
    void ReportProgress();

    std::vector<Pair> pairs_;
    size_t next_ = 0;
    int64_t filesCopied_ = 0;
    int64_t fileCount_ = 0;
    int weight_ = 0;
    int lastValue_ = 0;
    bool failIfExists_ = false;
};

}  // namespace kivora
