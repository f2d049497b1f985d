// CLocalTarget: where a download writes: the open folder of the local file,
// the file's name in it and its resume file ("<name>.rsm").
//
// Nothing is written through a symbolic link. Below the updater temporary
// folder every folder on the way is entered without following links (missing
// ones are created private); elsewhere the folders are taken as they are. The
// file and its resume file are opened without following a link at their
// name, a new one is created exclusively, and only a regular file is ever
// opened for writing, so a link, FIFO or device planted there fails the
// download instead of being written through.
//
// Threads: an object is used by one thread at a time.
#pragma once

#include <optional>
#include <string>

#include "platform/File.h"

namespace kivora {

class CLocalTarget {
  public:
    // Opens the folder of `localPath`, creating missing folders. False when
    // it cannot be opened or a folder on the way is a link.
    bool Open(const std::string& localPath);
    bool IsOpen() const { return folder_.IsOpen(); }
    const std::string& Path() const { return path_; }

    // The file itself (a link is reported as a link); nothing when missing.
    std::optional<FileStatus> Status() const;
    // Gives a read-only regular file its owner's write permission back.
    bool MakeWritable() const;
    // The file for writing, emptied when `truncate` is set; a closed File
    // when something other than a regular file is there.
    File OpenForWriting(bool truncate) const;
    // Removes the file and its resume file (never what a link points to).
    void Remove() const;

    // The stamp in the resume file; nothing when it is missing or unreadable.
    std::optional<std::string> ReadResumeStamp() const;
    bool WriteResumeStamp(const std::string& stamp) const;

  private:
    File OpenRegular(const std::string& name, bool truncate) const;

    File folder_;
    std::string path_;
    std::string name_;
};

}  // namespace kivora
