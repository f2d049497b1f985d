// Opens the process-wide log into a test's own file (time stamps off) and
// reads its lines back once the run is over.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivora::test {

class EngineLogFile {
  public:
    explicit EngineLogFile(std::filesystem::path path);
    ~EngineLogFile();

    // Closes the log and returns its lines (UTF-16LE decoded, CRLF split).
    std::vector<std::string> Lines();

  private:
    std::filesystem::path path_;
};

// True when `needles` occur in `lines` in this order (other lines between).
bool ContainsInOrder(const std::vector<std::string>& lines,
                     const std::vector<std::string>& needles);
int CountOf(const std::vector<std::string>& lines, const std::string& line);

}  // namespace kivora::test
