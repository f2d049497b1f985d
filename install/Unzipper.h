// CUnzipper: reads a zip archive (minizip) and extracts its entries the way
// `unzip -o` does, without ever writing outside the output folder.
//
// What comes out (as `unzip -o`, run as the same user, makes it):
// - Names are kept as their bytes (Linux names are bytes); a backslash is a
//   separator in archives made on MS-DOS or Windows hosts and an ordinary
//   byte otherwise. A name ending with "/" is a folder.
// - Modes: entries from Unix-like hosts get their stored permission bits
//   exactly, without the umask (a stored 0 stays 0); set-id and sticky bits
//   are dropped. Entries from MS-DOS, Windows and other hosts get 0666 (0777
//   for folders), less the write bits when read-only, less the umask.
// - A folder that an entry creates gets the entry's mode once everything
//   else is in place (so a read-only folder can still be filled); folders
//   that exist already, or that are only implied by a path, are left as they
//   are (new ones get 0777 less the umask).
// - A symbolic-link entry (from a host that knows links) becomes a link, also
//   created at the end, when its target, resolved inside the output folder,
//   stays inside it: a relative target whose ".." components all lead it and
//   do not climb above the output folder, and which does not leave it through
//   a link that is already there.
// - Files are written to a temporary name and renamed into place; folders
//   are entered without following links, so nothing is ever written through
//   a link, old or new.
//
// Refused, and nothing written for the entry: names that would leave the
// output folder ("..", absolute names), links pointing outside it, encrypted
// entries, compression methods other than stored and deflated (logged as
// "ERROR: unsupported compression method <n> in <entry>"), data that fails
// its CRC or differs from its declared size. An archive whose entries share
// their data (a "possible zip bomb") does not open at all.
//
// Links and folder modes of an archive are applied when its last entry has
// been extracted; they are dropped when the extraction stops earlier.
// Modification times come from the entry's DOS date and time as local time.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivora {

class File;

class CUnzipper {
  public:
    CUnzipper() = default;
    ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    bool OpenArchive(const std::string& path);
    void CloseArchive();
    int64_t GetEntryCount() const;
    bool GoToFirstEntry();
    bool GoToNextEntry();

    // Extracts the current entry below `outputFolder` (empty: the archive's
    // folder); with `ignoreEntryFolders` only the entry's file-name part is used.
    bool ExtractCurrentEntry(const std::string& outputFolder, bool ignoreEntryFolders = false);

    // The current entry's name as extracted ("/" separators, the archive's bytes).
    const std::string& CurrentName() const { return name_; }
    bool CurrentIsFolder() const { return kind_ == Kind::kFolder; }
    // The current entry's size once extracted, as its record declares it.
    uint64_t CurrentSize() const { return size_; }
    // Why the last open or extraction failed, for the log.
    const std::string& LastError() const { return error_; }

  private:
    enum class Kind { kFile, kFolder, kLink };
    // A link or a folder mode waiting for the end of the archive.
    struct Deferred {
        std::string output;               // the output folder
        std::vector<std::string> folder;  // below it, where the entry lies
        std::string name;                 // the link's name (links only)
        std::string target;               // links only
        uint32_t mode = 0;                // folders only
    };

    bool ReadEntryInfo();
    bool Fail(const std::string& why);
    bool ExtractFile(File& folder, const std::string& name);
    bool ReadLinkTarget(std::string& target);
    bool ReadData(const std::function<bool(const char*, size_t)>& sink);
    bool IsLastEntry();
    bool Finish();
    bool MakeLink(const Deferred& link);

    void* archive_ = nullptr;  // unzFile
    bool emptyArchive_ = false;
    std::string folder_;
    uint32_t umask_ = 022;
    std::vector<Deferred> links_;
    std::vector<Deferred> folderModes_;
    // Current entry.
    std::string name_;
    Kind kind_ = Kind::kFile;
    uint32_t mode_ = 0;  // permission bits to apply
    bool encrypted_ = false;
    int method_ = 0;
    uint32_t dosDate_ = 0;
    uint64_t size_ = 0;
    std::string error_;
};

}  // namespace kivora
