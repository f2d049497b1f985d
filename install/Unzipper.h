// CUnzipper: reads a zip archive (minizip) and extracts its entries safely.
//
// An entry is refused, and nothing is written for it, when its name is
// absolute ("/x", "\x", "C:x"), has a ".." component (with either
// separator), or it is a symbolic link. Folders below the output folder are
// opened without following symbolic links, and each file is written to a
// temporary name and renamed into place, so nothing is ever written through a
// link. Data that fails its CRC or differs from the declared size fails the
// extraction and leaves any old file in place. Unix permission bits stored in
// the archive are applied (set-id bits dropped); other archives give 0644,
// read-only entries lose their write bits. Names flagged as UTF-8, or valid
// UTF-8, are taken as they are; other 8-bit names are read as Latin-1.
// Modification times come from the entry's DOS date and time as local time.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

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

    // The current entry's name as extracted ("/" separators, UTF-8).
    const std::string& CurrentName() const { return name_; }
    bool CurrentIsFolder() const { return isFolder_; }
    // Why the last extraction failed, for the log.
    const std::string& LastError() const { return error_; }

  private:
    bool ReadEntryInfo();
    bool Fail(const std::string& why);

    void* archive_ = nullptr;  // unzFile
    bool emptyArchive_ = false;
    std::string folder_;
    // Current entry.
    std::string name_;
    bool isFolder_ = false;
    bool isLink_ = false;
    bool encrypted_ = false;
    bool unixMode_ = false;
    uint32_t externalAttributes_ = 0;
    uint32_t dosDate_ = 0;
    uint64_t size_ = 0;
    std::string error_;
};

}  // namespace kivora
