// A program a test runs beside the code under test (a stand-in for the
// target application): started at once, ended with SIGKILL and reaped by its
// own pid when the object goes, never by name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kivora::test {

class RunningProgram {
  public:
    // Executes argv[0] with `argv`, as the user `uid` when given (root only;
    // the program is opened before the user changes, so it may lie in a
    // folder that user cannot enter), and returns once the process runs it.
    explicit RunningProgram(const std::vector<std::string>& argv,
                            std::optional<uid_t> uid = std::nullopt);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // Whether it still runs; one that has ended is reaped.
    bool Alive();

    // A copy of the shell at `path` (parent folders made), executable by all.
    static std::string CopyOfShell(const std::string& path);
    // The arguments that make `program` (a shell) loop until it is ended.
    static std::vector<std::string> Looping(const std::string& program);

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace kivora::test
