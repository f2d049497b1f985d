/*
 * Copies a file in two phases. StartCopy() opens source and target on the caller's thread and
 * settles the cases that need no copying; only a ready copier leads to the message that runs
 * Transfer() on the worker. Progress and outcome go to the owner as messages.
 */
#include "install/CopyFile.h"

#include "core/Messages.h"
#include "core/TransferWeight.h"

namespace kivora {

void CCopyFile::StartCopy(const std::string& source, const std::string& target, bool failIfExists,
                          FileCopier::ModeRule rule, std::shared_ptr<void> hold) {
    target_ = target;
    FileCopier::Status status = copier_.Open(source, target, failIfExists, rule);
    if (status == FileCopier::Status::Skipped) {
        PostToOwner(STEP_ID);
        Quit();
        return;
    }
    hold_ = std::move(hold);
    if (status != FileCopier::Status::Ready) {
        hold_.reset();
        PostToOwner(ERROR_ID, FileCopier::ErrorKind(status), 0, target);
        Quit();
        return;
    }
    Post(TRANSFERSTEP_ID);
}

void CCopyFile::OnMessage(const Message& message) {
    if (message.id == TRANSFERSTEP_ID) {
        Transfer();
    }
}

void CCopyFile::Transfer() {
    weight_ = TransferWeight(copier_.SourceSize());
    lastValue_ = 0;
    bool ok = copier_.Transfer([this](int64_t done, int64_t size) {
        int value = TransferProgressValue(done, size, weight_);
        // Compared with the last value sent, so the owner gets a message per change of the whole
        // number and not per call of this function.
        if (value != lastValue_) {
            lastValue_ = value;
            PostToOwner(TRANSFERPROGRESS_ID, value, weight_);
        }
        PausePoint();
        return true;
    });
    // Given up before the last reports, so this worker no longer has the hold when the owner
    // handles them.
    hold_.reset();
    if (!ok) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE, 0, target_);
    }
    PostToOwner(STEP_ID);
    Quit();
}

}  // namespace kivora
