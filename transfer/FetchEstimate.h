// FetchEstimate: counts what the download task is going to fetch for a
// checked model (FetchSize), by the same rules it uses: the files the check
// marks and the sections chosen by default, each download action once, a
// patch in place of the whole file where the installed file is the patch's
// base. The server is not asked: the description's sizes are what the
// download task holds the servers to.
//
// The installed files that could take a patch are hashed (once each),
// because without their SHA-256 no patch can be told to apply; files
// without an offered patch are not read. The hashes are kept in the count
// (FetchSize::hashes) so that the download does not read the files again.
//
// Threads: the check-version task's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "description/FetchSize.h"

namespace kivora {

class CUpdateFile;
struct CFileData;

class FetchEstimate {
  public:
    // The SHA-256 of the installed file at a location; nothing when no
    // patch may apply to it.
    using HashQuery = std::function<std::optional<InstalledHash>(const std::string& location)>;

    static FetchSize Of(const CUpdateFile& model);
    // Tests hand in their own hashing, to see which files are read.
    static FetchSize Of(const CUpdateFile& model, const HashQuery& hashOf);

    // One line for logs and the background check: "2165200 bytes to fetch
    // in 20 downloads, 15 of them patches (1234567 bytes)", with the
    // downloads of unknown size named after it.
    static std::string Summary(const FetchSize& fetch);

    // Whether the download task takes `file` with the sections as chosen.
    static bool IsFetched(const CUpdateFile& model, const CFileData& file);

  private:
    // The installed files a patch is offered for, each once.
    static std::vector<std::string> PatchBases(const CUpdateFile& model);
    static std::vector<std::optional<InstalledHash>> HashAll(
        const std::vector<std::string>& locations);
};

}  // namespace kivora
