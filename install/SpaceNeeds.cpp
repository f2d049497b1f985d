/*
 * Sums planned bytes per device and compares each sum with the free space there. A path is
 * assigned to a device through its nearest existing folder; AddFile rounds up and passes on to
 * AddBytes, and Check reads the sums gathered so far.
 */
#include "install/SpaceNeeds.h"

#include "core/PathResolver.h"
#include "platform/DiskSpace.h"
#include "platform/File.h"

namespace kivora {
namespace {

// The nearest folder at or above `path` that exists.
std::optional<std::pair<std::string, FileStatus>> ExistingFolder(std::string path) {
    while (!path.empty()) {
        const std::optional<FileStatus> status = File::Stat(path);
        if (status && status->type == FileType::kFolder) {
            return std::make_pair(path, *status);
        }
        const std::string parent = CPathResolver::FolderPart(path);
        // Stops at the top; a path that is its own parent would otherwise loop forever.
        if (parent.empty() || parent == path) {
            break;
        }
        path = parent;
    }
    return std::nullopt;
}

}  // namespace

void CSpaceNeeds::AddFile(const std::string& path, int64_t bytes) {
    // 5000 bytes count as 8192, two blocks of 4096.
    AddBytes(CPathResolver::FolderPart(path), WholeBlocks(bytes));
}

void CSpaceNeeds::AddBytes(const std::string& folder, int64_t bytes) {
    const auto existing = ExistingFolder(folder);
    if (!existing) {
        return;  // nothing there to ask; the change reports its own error
    }
    Volume& volume = volumes_[existing->second.device];
    if (volume.folder.empty()) {
        volume.folder = existing->first;
    }
    volume.bytes += bytes;
}

std::optional<CSpaceNeeds::Shortfall> CSpaceNeeds::Check(int64_t margin) const {
    for (const auto& [device, volume] : volumes_) {
        const int64_t free = DiskSpace::FreeBytes(volume.folder);
        // A negative figure means the free space is unknown, so that volume is passed over.
        if (free >= 0 && volume.bytes + margin > free) {
            return Shortfall{volume.folder, volume.bytes + margin, free};
        }
    }
    return std::nullopt;
}

}  // namespace kivora
