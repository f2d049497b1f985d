// CLog: the update's log file, UTF-16LE with a byte-order mark and CRLF lines.
// One process-wide instance. Only the normal update opens it; while it is
// closed, Write() drops every line.
//
// Each line is built whole (time stamp "hh:mm:ss:mmm => " when switched on,
// the text, CRLF) and handed to the file in one write, so lines of several
// threads never mix. Lines are flushed to the file as they are written (not
// forced to disk), so another program can follow the log during an update.
//
// Passwords never reach the file: every secret registered with AddSecret()
// (CSettings registers each password it holds) is replaced by kMask in every
// line, and WriteHeader() masks the values of the password options of the
// command line.
//
// Threads: Write() and AddSecret() may be called from any thread; Open(),
// WriteHeader(), SetTimeStamps(), WriteFooter() and Close() run on the main
// thread while no other thread of the update runs.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "platform/File.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class CLog {
  public:
    static constexpr const char* kMask = "********";
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static CLog& Instance();

    // Creates the file anew (an existing log is replaced; a symbolic link in
    // its place is refused), writes the byte-order mark and sets the switch.
    bool Open(const std::string& path, bool timeStamps);
    void SetTimeStamps(bool on);
    void Write(const std::string& line) EXCLUDES(mutex_);
    void Close();
    bool IsOpen() const;

    // The banner, the application block (when the file named by CSettings'
    // AppLocation() carries version information) and the command line.
    void WriteHeader(const std::string& maskedCommandLine);
    // The closing lines around `tookLine` ("Update took ... (hh:mm:ss:ms)").
    void WriteFooter(const std::string& tookLine);

    // Masks `secret` in every later line. Secrets shorter than three
    // characters are ignored (masking them would garble the log).
    void AddSecret(const std::string& secret) EXCLUDES(mutex_);
    // The command line with the values of -ftppassword and -httppassword
    // (however spelled, attached or as the next word, quoted or not)
    // replaced by kMask.
    static std::string MaskPasswords(const std::string& commandLine);

    // Replaces the clock of the time stamps (tests); an empty one restores
    // the system clock.
    void SetClock(Clock clock);

  private:
    CLog() = default;
    std::string Stamp() const REQUIRES(mutex_);
    std::string Mask(std::string text) const REQUIRES(mutex_);

    mutable Mutex mutex_;
    File file_ GUARDED_BY(mutex_);
    bool timeStamps_ GUARDED_BY(mutex_) = false;
    std::set<std::string> secrets_ GUARDED_BY(mutex_);
    Clock clock_ GUARDED_BY(mutex_);
};

}  // namespace kivora
