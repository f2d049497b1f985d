// CCheckCache: the copies of accepted update descriptions and their
// signatures, with the validators (ETag, Last-Modified) their server sent,
// kept so that the next check can ask "has it changed?" and, on a 304
// answer, verify the kept bytes exactly as if they had been downloaded.
//
// One file per application and description location in the private folder
// $XDG_STATE_HOME/kivora/cache/, named by a 64-bit FNV-1a hash of the two
// and holding both, so a file under a colliding name is simply not the
// entry asked for. Each file is replaced in one step (File::ReplaceAtomically,
// mode 0600). A file that does not read is no entry; the kept bytes are
// never trusted for what they are, only for what the check verifies.
//
// Threads: the check-version task thread.
#pragma once

#include <optional>
#include <string>

namespace kivora {

class CCheckCache {
  public:
    static constexpr const char* kFolder = "cache";

    struct Copy {
        std::string bytes;
        std::string etag;
        std::string lastModified;
        bool present = false;  // a signature the check did not fetch is not kept
    };
    struct Entry {
        Copy description;
        Copy signature;
    };

    // The entry kept for `location` of `application`.
    static std::optional<Entry> Load(const std::string& application, const std::string& location);
    // False when the cache folder or file cannot be written (the check goes
    // on without).
    static bool Store(const std::string& application, const std::string& location,
                      const Entry& entry);
    static void Drop(const std::string& application, const std::string& location);

    // The file name of the entry (16 hexadecimal digits).
    static std::string FileName(const std::string& application, const std::string& location);

  private:
    static std::string Serialize(const std::string& application, const std::string& location,
                                 const Entry& entry);
    static std::optional<Entry> Parse(const std::string& bytes, const std::string& application,
                                      const std::string& location);
};

}  // namespace kivora
