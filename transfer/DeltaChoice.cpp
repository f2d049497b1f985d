/*
 * Decides whether a patch can stand in for a whole download. Pick() hashes the installed file, or
 * takes a recorded hash, keeps the offered patches that lead from that hash to the wanted file,
 * and asks their sources for a size until one agrees. The cheap checks on the description and the
 * local file come before any header request.
 */
#include "transfer/DeltaChoice.h"

#include "core/Log.h"
#include "description/FileDigest.h"
#include "platform/File.h"
#include "transfer/DeltaPatch.h"

namespace kivora {

std::optional<DeltaChoice::Choice> DeltaChoice::Pick(const std::string& name,
                                                     const FileAction& action,
                                                     const std::string& installed,
                                                     const SizeQuery& sizeOf,
                                                     const std::vector<InstalledHash>& known) {
    if (action.deltas.empty()) {
        return std::nullopt;
    }
    if (action.sha256.empty()) {
        NotUsed(name, "the download names no SHA-256 for the patched file to have");
        return std::nullopt;
    }
    std::string reason;
    const std::optional<InstalledHash> hashed = InstalledSha256(installed, reason, known);
    if (!hashed) {
        NotUsed(name, reason);
        return std::nullopt;
    }
    const std::string& base = hashed->sha256;
    // The offers are tried in their listed order, and the first one that both fits and has an
    // answering source wins.
    for (const DeltaSource& offered : action.deltas) {
        if (!Fits(offered, action, base)) {
            continue;
        }
        Choice choice{offered, -1};
        if (Answers(choice.delta, sizeOf, choice.announced)) {
            return choice;
        }
        // Also tells the final log line that a patch did fit: an empty reason there means no offer
        // matched the installed hash.
        reason = "no source of the patch answers with its size";
    }
    NotUsed(name, reason.empty() ? "no patch applies to the installed file (SHA-256 " + base + ")"
                                 : reason);
    return std::nullopt;
}

bool DeltaChoice::Fits(const DeltaSource& offered, const FileAction& action,
                       const std::string& base) {
    // A negative action.size means the description states no size, and then the hashes alone
    // decide.
    return !action.sha256.empty() && offered.base == base && offered.result == action.sha256 &&
           (action.size < 0 || offered.resultSize == action.size);
}

void DeltaChoice::NotUsed(const std::string& name, const std::string& reason) {
    CLog::Instance().Write("delta not used for " + name + ": " + reason);
}

std::optional<InstalledHash> DeltaChoice::InstalledSha256(const std::string& path,
                                                          std::string& reason,
                                                          const std::vector<InstalledHash>& known) {
    const std::optional<FileStatus> status = File::LinkStat(path);
    if (!status || status->type != FileType::kRegular) {
        reason = "no file is installed at " + path;
        return std::nullopt;
    }
    if (status->size > DeltaPatch::kMaxFileBytes) {
        reason = "the installed file is larger than a patch applies to";
        return std::nullopt;
    }
    // A record counts only for the same path and only while it still matches the status just
    // taken; otherwise the file is read.
    for (const InstalledHash& record : known) {
        if (record.location == path && record.StillHolds(*status)) {
            return record;
        }
    }
    // The status from before the read is stored with the hash, so the second look at the file
    // below has something to compare against.
    InstalledHash hashed{path, CFileDigest::Sha256(path), *status};
    // Changed while it was read: the hash is of no one content.
    const std::optional<FileStatus> after = File::LinkStat(path);
    if (hashed.sha256.empty() || !after || !hashed.StillHolds(*after)) {
        reason = "the installed file cannot be read";
        return std::nullopt;
    }
    return hashed;
}

// The first source that announces the patch's size goes first; a source
// announcing another size is not this patch.
bool DeltaChoice::Answers(DeltaSource& delta, const SizeQuery& sizeOf, int64_t& announced) {
    for (size_t i = 0; i < delta.sources.size(); ++i) {
        if (sizeOf(delta.sources[i]) == delta.size) {
            // Drops the sources before the one that answered, since they have just failed. With
            // sources A, B, C and B answering, i is 1 and B, C remain, C serving as the mirror;
            // with i at 0 nothing is dropped.
            delta.sources.erase(delta.sources.begin(), delta.sources.begin() + i);
            announced = delta.size;
            return true;
        }
    }
    return false;
}

}  // namespace kivora
