// CUnzipStep: the "unzip" action. Extracts every entry of the archive
// LOCATION into DESTINATION, keeping the entries' folders, one entry per
// message. The archive is opened once, when the step is made: its entries
// are counted and the paths they will write are taken from their names.
// Backup: the destination and every one of those paths as they are.
#pragma once

#include <string>
#include <vector>

#include "install/InstallStep.h"
#include "install/Unzipper.h"

namespace kivora {

class CUnzipStep : public CInstallStep {
  public:
    explicit CUnzipStep(FileAction action);

    int64_t Steps() const override { return static_cast<int64_t>(entries_); }
    int64_t BackupSteps() const override { return backupSteps_; }
    int64_t BackupCopyBytes() const override;
    void AddNewFiles(CSpaceNeeds& needs) const override;
    bool BackUp(CInstallTransaction& transaction) override;
    StepStatus Perform(CStepHost& host) override;
    StepStatus OnMessage(CStepHost& host, const Message& message) override;

    // The paths the entries will write, the destination first.
    const std::vector<std::string>& Targets() const { return targets_; }

  private:
    bool Open();
    void ListEntries();
    StepStatus ExtractNext(CStepHost& host);

    const FileAction action_;
    CUnzipper unzipper_;
    bool open_ = false;
    size_t entries_ = 0;
    int64_t backupSteps_ = 0;
    std::vector<std::string> targets_;
    std::vector<std::pair<std::string, int64_t>> files_;  // path and size of each file entry
    size_t extracted_ = 0;
    bool first_ = true;
};

}  // namespace kivora
