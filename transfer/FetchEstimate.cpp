/*
 * Adds up the bytes a checked model will take to download, counting a patch's size instead of the
 * whole file's where the installed file's hash lets the patch apply. The one-argument Of() lists
 * the locations worth hashing, hashes them on two threads and hands the results to the other Of()
 * as a lookup. That one does the counting; a location PatchBases() left out has no hash there and
 * is counted whole, so both must use the same conditions.
 */
#include "transfer/FetchEstimate.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <map>

#include "description/UpdateFile.h"
#include "transfer/DeltaChoice.h"

namespace kivora {
namespace {

// An action without a sha256 never takes a patch, because a delta is matched by its result, which
// must equal the action's own hash.
bool OffersPatchFor(const FileAction& action) {
    return std::any_of(action.deltas.begin(), action.deltas.end(),
                       [&action](const DeltaSource& delta) {
                           return !action.sha256.empty() && delta.result == action.sha256;
                       });
}

// The size of the patch that applies to the installed file; -1 for none.
int64_t PatchSize(const FileAction& action, const std::string& base) {
    for (const DeltaSource& offered : action.deltas) {
        // The first delta that fits and has a size wins; a fitting one with a negative size is
        // passed over, as it could not be added to a total.
        if (DeltaChoice::Fits(offered, action, base) && offered.size >= 0) {
            return offered.size;
        }
    }
    return -1;
}

}  // namespace

FetchSize FetchEstimate::Of(const CUpdateFile& model) {
    const std::vector<std::string> locations = PatchBases(model);
    const std::vector<std::optional<InstalledHash>> read = HashAll(locations);
    return Of(model, [&locations, &read](const std::string& location) {
        const auto at = std::find(locations.begin(), locations.end(), location);
        return at == locations.end() ? std::nullopt : read[at - locations.begin()];
    });
}

std::vector<std::string> FetchEstimate::PatchBases(const CUpdateFile& model) {
    std::vector<std::string> locations;
    for (int i = 0; i < model.FileCount(); ++i) {
        const CFileData& file = *model.File(i);
        if (!IsFetched(model, file) ||
            std::find(locations.begin(), locations.end(), file.location) != locations.end()) {
            continue;
        }
        if (std::any_of(file.actions.begin(), file.actions.end(), [](const FileAction& action) {
                return action.type == FileAction::kDownload && OffersPatchFor(action);
            })) {
            locations.push_back(file.location);
        }
    }
    return locations;
}

// Hashing is the check's one long part: two readers share the files (the
// largest one alone would hold up a fixed split), each taking the next.
std::vector<std::optional<InstalledHash>> FetchEstimate::HashAll(
    const std::vector<std::string>& locations) {
    std::vector<std::optional<InstalledHash>> read(locations.size());
    std::atomic<size_t> next{0};
    const auto reader = [&locations, &read, &next] {
        // Each index is handed out once, so the two readers never write the same element. With
        // three files, whichever reader draws index 3 or more stops.
        for (size_t i = next++; i < locations.size(); i = next++) {
            std::string reason;
            read[i] = DeltaChoice::InstalledSha256(locations[i], reason);
        }
    };
    std::future<void> second = std::async(std::launch::async, reader);
    reader();
    // Waits for the second reader before the results are used, and rethrows what it threw. If the
    // call above throws, the future's destructor still waits, so the captured locals outlive the
    // thread.
    second.get();
    return read;
}

FetchSize FetchEstimate::Of(const CUpdateFile& model, const HashQuery& hashOf) {
    FetchSize fetch;
    fetch.known = true;
    std::map<std::string, std::string> hashes;  // by location: each file is read once
    for (int i = 0; i < model.FileCount(); ++i) {
        const CFileData& file = *model.File(i);
        if (!IsFetched(model, file)) {
            continue;
        }
        for (const FileAction& action : file.actions) {
            if (action.type != FileAction::kDownload) {
                continue;
            }
            ++fetch.downloads;
            int64_t patch = -1;
            if (OffersPatchFor(action)) {
                // The entry stays empty when no hash comes back, so a later action at the same
                // location does not ask again.
                auto [hash, fresh] = hashes.try_emplace(file.location);
                if (fresh) {
                    if (std::optional<InstalledHash> read = hashOf(file.location)) {
                        hash->second = read->sha256;
                        fetch.hashes.push_back(std::move(*read));
                    }
                }
                patch = hash->second.empty() ? -1 : PatchSize(action, hash->second);
            }
            // A 5000-byte file with a fitting 300-byte patch adds 300 to both patchBytes and
            // bytes; without the patch it adds 5000 to bytes alone. An action without a size is
            // unsized only when no patch stands in.
            if (patch >= 0) {
                ++fetch.patches;
                fetch.patchBytes += patch;
                fetch.bytes += patch;
            } else if (action.size >= 0) {
                fetch.bytes += action.size;
            } else {
                ++fetch.unsized;
            }
        }
    }
    return fetch;
}

std::string FetchEstimate::Summary(const FetchSize& fetch) {
    std::string line = std::to_string(fetch.bytes) + " bytes to fetch in " +
                       std::to_string(fetch.downloads) + " downloads, " +
                       std::to_string(fetch.patches) + " of them patches (" +
                       std::to_string(fetch.patchBytes) + " bytes)";
    if (fetch.unsized > 0) {
        line += ", and " + std::to_string(fetch.unsized) + " downloads of unknown size";
    }
    return line;
}

// As the update applies the sections' choice: a file outside any section
// always, one in a section when that section is chosen.
bool FetchEstimate::IsFetched(const CUpdateFile& model, const CFileData& file) {
    if (!file.needsUpdate) {
        return false;
    }
    if (model.SectionCount() == 0 || file.section.empty()) {
        return true;
    }
    for (int i = 0; i < model.SectionCount(); ++i) {
        const CSectionData& section = *model.Section(i);
        if (section.name == file.section) {
            return section.selected;
        }
    }
    // The file names a section the model does not have, so it is not fetched.
    return false;
}

}  // namespace kivora
