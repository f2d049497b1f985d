/*
 * Measures how much there is to copy and turns a byte count into progress units. A size picks a
 * weight, and the copied count is then scaled to that weight.
 */
#include "core/TransferWeight.h"

#include <algorithm>
#include <optional>

#include "platform/File.h"
#include "platform/FileTree.h"

namespace kivora {

int TransferWeight(int64_t size) {
    if (size <= 0)
        return 0;
    if (size <= 1048576)
        return 10;
    if (size <= 2621440)
        return 20;
    if (size <= 5242880)
        return 30;
    if (size <= 10485760)
        return 40;
    return 50;
}

int TransferProgressValue(int64_t count, int64_t size, int weight) {
    if (size <= 0) {
        return 0;
    }
    // The threshold is the first count whose hundredfold exceeds a signed 32-bit number. From
    // there on both sides are scaled down first: 50000000 of 100000000 gives 5000 / 100 = 50
    // percent.
    int64_t percent = count < 21474837 ? count * 100 / size
                                       : count / 10000 / std::max<int64_t>(size / 1000000, 1);
    return static_cast<int>(weight * std::min<int64_t>(percent, 100) / 100);
}

int64_t PathSize(const std::string& path) {
    const std::optional<FileStatus> status = File::LinkStat(path);
    if (!status) {
        return 0;
    }
    if (status->type == FileType::kRegular) {
        return status->size;
    }
    if (status->type != FileType::kFolder) {
        return 0;
    }
    int64_t total = 0;
    // A file that vanishes between the walk and its LinkStat() adds nothing.
    for (const FolderEntry& entry : FileTree::Walk(path)) {
        if (entry.type != FileType::kRegular) {
            continue;
        }
        if (const std::optional<FileStatus> file = File::LinkStat(path + "/" + entry.name)) {
            total += file->size;
        }
    }
    return total;
}

}  // namespace kivora
