// Copies one file the way the copy workers need it: the checks first (each
// with its error kind), then the bytes in large blocks with a progress
// callback, and the finish. The target is written as a temporary file beside
// it and renamed into place only when complete, so a failed copy (a full disk,
// a read error) leaves the old target whole, and a symbolic link at the
// target is replaced rather than written through.
//
// The new file gets the source's access and modification times and its
// permission bits: exactly (kExact, for backups and for putting them back),
// or with the owner's write permission added (kWritable: an updated program
// stays executable, and a read-only source does not make a read-only target).
// An old target is only ever replaced, never changed, so a second name of it
// (a backup made as a hard link) keeps its bytes and bits.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/File.h"

namespace kivora {

class FileCopier {
  public:
    enum class Status {
        Ready,          // opened; call Transfer()
        Skipped,        // target exists and fail-if-exists is set
        SourceMissing,  // ERROR_FILENOTFOUND
        OpenFailed,     // source unreadable or target not creatable: ERROR_COPYFILE
        FolderFailed,   // target folder cannot be created: ERROR_WRITEFILE
    };

    enum class ModeRule { kWritable, kExact };

    FileCopier() = default;
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    Status Open(const std::string& source, const std::string& target, bool failIfExists,
                ModeRule rule = ModeRule::kWritable);
    int64_t SourceSize() const { return size_; }

    // Copies and finishes. `progress(done, size)` runs after every block and
    // may return false to stop the copy (which then fails). False on any
    // failure; the target is then left as it was.
    bool Transfer(const std::function<bool(int64_t, int64_t)>& progress);

    // The error kind of a status other than Ready and Skipped.
    static int64_t ErrorKind(Status status);
    // Why the last Open() or Transfer() failed.
    const FileError& Error() const { return error_; }

  private:
    void Discard();
    void NoteError() { error_ = File::LastError(); }

    std::string target_;
    std::string temp_;
    File source_;
    File out_;
    int64_t size_ = 0;
    ModeRule rule_ = ModeRule::kWritable;
    FileError error_;
};

}  // namespace kivora
