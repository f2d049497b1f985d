// CTestPowerCut: a test-only record of how much of the install journal is on
// the disk, so that a test which kills the updater at a random moment can
// make the kill a power cut: it cuts the journal back to the last length a
// sync made durable, dropping every write the journal made after it.
//
// It does nothing unless the environment variable KIVORA_TEST_POWER_CUT_RECORD
// names a file when the process starts. Each time a journal's bytes reach
// the disk, that file is overwritten in place (one write of a fixed size, so
// a kill never leaves half of it) with
//
//   <length, 20 decimal digits> TAB <journal path> LF, padded with spaces
//
// Only the journal is covered: the files the run changes keep what a kill
// leaves them, as they do after a kill.
//
// A journal write is followed by its sync at once, so a kill at a random
// moment would almost never fall between the two. With the record on, the
// journal waits kSyncDelay between them, as a slow disk would, so that
// some kills do and the cut has writes to drop.
//
// Threads: any.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kivora {

class CTestPowerCut {
  public:
    static constexpr const char* kVariable = "KIVORA_TEST_POWER_CUT_RECORD";
    // The record's size: a path longer than fits is not recorded.
    static constexpr size_t kRecordBytes = 4096;

    static constexpr std::chrono::milliseconds kSyncDelay{30};

    // Between a journal write and its sync.
    static void BeforeSync();
    // `length` bytes of the journal at `path` are durable.
    static void Synced(const std::string& path, int64_t length);
};

}  // namespace kivora
