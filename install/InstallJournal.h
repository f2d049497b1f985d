// CInstallJournal: the append-only record of one install run, kept as the
// file "journal" in the run's rollback folder. Every undo step is in it and
// durable before the change it undoes is made, so a run that ends at any
// moment (kill -9, a power cut) can be undone by the next start.
//
// File format: UTF-8 text, one record per line ending in "\n". A line is the
// record's fields joined by TAB, then a TAB and the CRC-32 (zlib) of the text
// before that TAB as 8 lower-case hexadecimal digits. Inside a field "\" is
// written "\\", TAB "\t", LF "\n" and CR "\r". The first field names the
// record:
//
//   journal 1 <application> <version before>   the header, always first
//   run <process id>                           the process that installs
//   targets <folder>...                        folders the run changes paths in;
//                                              a recovery touches no path outside
//                                              the folders named so (each record
//                                              of them comes before the undo
//                                              steps that need it)
//   copy <backup> <path>                       undo: the backup goes back to path
//   own copy|delete <fields>                   an undo step for a file of the
//                                              updater itself (settings, sections
//                                              file); never part of the restore
//                                              information
//   delete <path>                              undo: remove what the run made at path
//   folder <path> <octal mode>                 undo: the folder that was at path is
//                                              there again (made if it is gone)
//                                              with that mode
//   registry <key> <existed 0|1> <string|dword|binary> <hexadecimal bytes>
//            <created key>                     the first key on the way that
//                                              the change creates, or empty
//   unregister <path>
//   restore                                    the run is a restore (-restore),
//                                              not an install
//   installed                                  the install task completed
//   committed                                  the finish ended; nothing to undo
//   rollback <process id>                      a rollback of the run begins
//   undone <index>                             undo step <index> (0 = first
//                                              recorded) is done
//   rolledback                                 the rollback ended
//
// Room for the rollback's own records ("rollback", one "undone" per undo
// step, "rolledback") is allocated beyond the file's end before an undo step
// is recorded, so a rollback on a volume that has filled up can still note
// its progress.
//
// A journal with neither "committed" nor "rolledback" is unfinished: its undo
// steps are replayed, newest first. A last line without its line end or with
// a wrong checksum was being written when the run ended (its change had not
// begun): reading stops before it.
//
// Threads: one object is used by one thread at a time; Load() from any.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "description/RestoreInfo.h"
#include "platform/File.h"

namespace kivora {

struct JournalRecord {
    std::string kind;
    std::vector<std::string> fields;
};

// What a journal file says about its run.
struct JournalState {
    std::string application;
    std::string versionBefore;
    std::vector<RestoreActionPtr> actions;  // the undo steps, in the order recorded
    std::vector<int64_t> processes;         // every process that worked on the run
    std::vector<std::string> targets;       // the folders the run may change
    std::set<size_t> undone;                // steps (by index) a rollback has undone
    bool restore = false;                   // the run is a restore of an earlier version
    bool installed = false;
    bool committed = false;
    bool rolledBack = false;
    int64_t length = 0;  // bytes up to the end of the last whole record

    bool Unfinished() const { return !committed && !rolledBack; }
};

class CInstallJournal {
  public:
    static constexpr const char* kFileName = "journal";

    // Creates the journal at `path`, which must not exist (a link there
    // fails too), with its header and the "run" record of this process,
    // both durable. Null on failure.
    static std::unique_ptr<CInstallJournal> Create(const std::string& path,
                                                   const std::string& application,
                                                   const std::string& versionBefore);
    // Opens an existing journal to append to it, cutting off a damaged tail
    // first (records after it would never be read). Null on failure.
    static std::unique_ptr<CInstallJournal> Reopen(const std::string& path);
    // The state of a journal file; nothing when it is missing or has no
    // valid header.
    static std::optional<JournalState> Load(const std::string& path);

    // Appends the records in one write; with `durable` they are on the disk
    // when it returns true. Every append is a step for the test switch of
    // CTestCrashPoint.
    bool Append(const std::vector<JournalRecord>& records, bool durable = true);

    // Gives the blocks the file holds beyond its end back to the volume
    // (once the run is closed no undo record will be written).
    void ReleaseReserve();

    static JournalRecord ForAction(const CRestoreActionBase& action);
    // The line of a record as written (with its checksum and line end).
    static std::string Line(const JournalRecord& record);
    // The record of a line without its line end; nothing when damaged.
    static std::optional<JournalRecord> ParseLine(const std::string& line);

  private:
    CInstallJournal(File file, std::string path, int64_t size = 0)
        : file_(std::move(file)), path_(std::move(path)), size_(size) {}

    bool ReserveFor(const std::vector<JournalRecord>& records, size_t bytes);

    File file_;
    std::string path_;
    int64_t size_ = 0;      // bytes written
    int64_t reserved_ = 0;  // the file's blocks reach this far
    size_t undoSteps_ = 0;
};

}  // namespace kivora
