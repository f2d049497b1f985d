// DeltaChoice: whether a download can fetch a patch instead of the whole
// file, and which one. A patch is used only when the file installed at the
// record's location (a regular file, not a link) has the SHA-256 of the
// patch's base, the patch makes exactly the bytes the download names (its
// result is the download's SHA-256 and size), and one of the patch's
// sources answers with the patch's size. Anything else keeps the whole
// file, with one log line saying why.
//
// Threads: the download task's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "description/FetchSize.h"
#include "description/UpdateRecords.h"

namespace kivora {

class DeltaChoice {
  public:
    // A source's size by a header request; -1 when it does not answer.
    using SizeQuery = std::function<int64_t(const std::string& location)>;

    struct Choice {
        DeltaSource delta;  // its sources start with the one that answered
        int64_t announced = -1;
    };

    // The patch `action` (a download) offers for the file at `installed`;
    // nothing when none fits (logged when the action offers any). A hash in
    // `known` that still holds for the installed file saves reading it.
    static std::optional<Choice> Pick(const std::string& name, const FileAction& action,
                                      const std::string& installed, const SizeQuery& sizeOf,
                                      const std::vector<InstalledHash>& known = {});

    // The log line of a patch not used: "delta not used for <name>: <reason>".
    static void NotUsed(const std::string& name, const std::string& reason);

    // True when `offered` applies to a file with SHA-256 `base` and makes
    // exactly the bytes `action` downloads.
    static bool Fits(const DeltaSource& offered, const FileAction& action, const std::string& base);
    // The SHA-256 of the regular file at `path` when a patch may apply to
    // it, with the status it had while it was read; nothing (with `reason`
    // set) otherwise. A record of `known` for `path` that still holds is
    // taken instead of reading the file.
    static std::optional<InstalledHash> InstalledSha256(
        const std::string& path, std::string& reason, const std::vector<InstalledHash>& known = {});

  private:
    static bool Answers(DeltaSource& delta, const SizeQuery& sizeOf, int64_t& announced);
};

}  // namespace kivora
