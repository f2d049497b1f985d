#include "transfer/DeltaChoice.h"

#include "core/Log.h"
#include "description/FileDigest.h"
#include "platform/File.h"
#include "transfer/DeltaPatch.h"

namespace kivora {

std::optional<DeltaChoice::Choice> DeltaChoice::Pick(const std::string& name,
                                                     const FileAction& action,
                                                     const std::string& installed,
                                                     const SizeQuery& sizeOf) {
    if (action.deltas.empty()) {
        return std::nullopt;
    }
    if (action.sha256.empty()) {
        NotUsed(name, "the download names no SHA-256 for the patched file to have");
        return std::nullopt;
    }
    std::string reason;
    const std::string base = InstalledSha256(installed, reason);
    if (base.empty()) {
        NotUsed(name, reason);
        return std::nullopt;
    }
    for (const DeltaSource& offered : action.deltas) {
        if (offered.base != base || offered.result != action.sha256 ||
            (action.size >= 0 && offered.resultSize != action.size)) {
            continue;
        }
        Choice choice{offered, -1};
        if (Answers(choice.delta, sizeOf, choice.announced)) {
            return choice;
        }
        reason = "no source of the patch answers with its size";
    }
    NotUsed(name, reason.empty() ? "no patch applies to the installed file (SHA-256 " + base + ")"
                                 : reason);
    return std::nullopt;
}

void DeltaChoice::NotUsed(const std::string& name, const std::string& reason) {
    CLog::Instance().Write("delta not used for " + name + ": " + reason);
}

std::string DeltaChoice::InstalledSha256(const std::string& path, std::string& reason) {
    const std::optional<FileStatus> status = File::LinkStat(path);
    if (!status || status->type != FileType::kRegular) {
        reason = "no file is installed at " + path;
        return {};
    }
    if (status->size > DeltaPatch::kMaxFileBytes) {
        reason = "the installed file is larger than a patch applies to";
        return {};
    }
    std::string sha256 = CFileDigest::Sha256(path);
    if (sha256.empty()) {
        reason = "the installed file cannot be read";
    }
    return sha256;
}

// The first source that announces the patch's size goes first; a source
// announcing another size is not this patch.
bool DeltaChoice::Answers(DeltaSource& delta, const SizeQuery& sizeOf, int64_t& announced) {
    for (size_t i = 0; i < delta.sources.size(); ++i) {
        if (sizeOf(delta.sources[i]) == delta.size) {
            delta.sources.erase(delta.sources.begin(), delta.sources.begin() + i);
            announced = delta.size;
            return true;
        }
    }
    return false;
}

}  // namespace kivora
