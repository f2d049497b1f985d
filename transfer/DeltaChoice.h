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
    // nothing when none fits (logged when the action offers any).
    static std::optional<Choice> Pick(const std::string& name, const FileAction& action,
                                      const std::string& installed, const SizeQuery& sizeOf);

    // The log line of a patch not used: "delta not used for <name>: <reason>".
    static void NotUsed(const std::string& name, const std::string& reason);

  private:
    static std::string InstalledSha256(const std::string& path, std::string& reason);
    static bool Answers(DeltaSource& delta, const SizeQuery& sizeOf, int64_t& announced);
};

}  // namespace kivora
