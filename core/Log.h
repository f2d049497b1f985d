// CLog: the update's log file, UTF-16LE with a byte-order mark and CRLF lines.
// One process-wide instance. Only the normal update opens it; while it is
// closed, Write() drops every line.
//
// Threads: Write() may be called from any thread and keeps lines whole;
// Open(), SetTimeStamps() and Close() run on the main thread while no other
// thread of the update runs.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace kivora {

class CLog {
  public:
    static CLog& Instance();

    bool Open(const std::string& path, bool timeStamps);
    void SetTimeStamps(bool on);
    void Write(const std::string& line);
    void Close();
    bool IsOpen() const;

  private:
    CLog() = default;

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;  // GUARDED_BY(mutex_)
    bool timeStamps_ = false;    // GUARDED_BY(mutex_)
};

}  // namespace kivora
