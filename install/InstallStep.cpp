/*
 * Maps a file action to the step class that carries it out, and follows links in a path for steps
 * that write through them. The choice rests on the action's type alone; what the action contains
 * is left to the step that gets it.
 */
#include "install/InstallStep.h"

#include "install/CopyStep.h"
#include "install/DeleteStep.h"
#include "install/FolderStep.h"
#include "install/LinkStep.h"
#include "install/RegisterStep.h"
#include "install/RemoveFolderStep.h"
#include "install/RunStep.h"
#include "install/SetFileAttrStep.h"
#include "install/UnzipStep.h"
#include "platform/FileTree.h"

namespace kivora {

// An unresolvable path comes back as given, so callers get no sign of the failure.
std::string CInstallStep::Resolved(const std::string& path) {
    return FileTree::Canonical(path).value_or(path);
}

// The caller owns the step and must expect null.
std::unique_ptr<CInstallStep> CInstallStep::ForAction(const FileAction& action) {
    switch (action.type) {
        case FileActionKind::kCopy:
            return std::make_unique<CCopyStep>(action);
        case FileActionKind::kDelete:
            return std::make_unique<CDeleteStep>(action);
        case FileActionKind::kRun:
            return std::make_unique<CRunStep>(action);
        case FileActionKind::kUnzip:
            return std::make_unique<CUnzipStep>(action);
        case FileActionKind::kSetFileAttr:
            return std::make_unique<CSetFileAttrStep>(action);
        case FileActionKind::kRegister:
            return std::make_unique<CRegisterStep>(action);
        case FileActionKind::kLink:
            return std::make_unique<CLinkStep>(action);
        case FileActionKind::kFolder:
            return std::make_unique<CFolderStep>(action);
        case FileActionKind::kRemoveFolder:
            return std::make_unique<CRemoveFolderStep>(action);
        case FileActionKind::kDownload:
            break;  // done by the download task
    }
    // Reached for a download and for a type value outside the listed ones.
    return nullptr;
}

}  // namespace kivora
