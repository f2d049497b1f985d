// Helpers for tests of the core single instances: a current folder for one
// test, a clean CSettings/CPathResolver/CLog, and the lines of a log file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "platform/ProcessLauncher.h"
#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

// Makes `folder` the current folder until destroyed.
class CoreCurrentDir {
  public:
    explicit CoreCurrentDir(const std::filesystem::path& folder)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CoreCurrentDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    CoreCurrentDir(const CoreCurrentDir&) = delete;
    CoreCurrentDir& operator=(const CoreCurrentDir&) = delete;

  private:
    std::filesystem::path saved_;
};

// Puts the core single instances back to their start: default settings,
// fixed folders filled from the current folder and environment, log closed.
inline void CoreResetInstances() {
    CLog::Instance().Close();
    CLog::Instance().SetTimeStamps(false);
    CLog::Instance().SetClock({});
    CSettings::Instance().Reset();
    CSettings::Instance().SetFilePath({});
    CRunInfo::Instance().SetSettingsFile({});
    CPathResolver::Instance().Clear();
    CPathResolver::Instance().FillFixedFolders();
}

// The lines of a UTF-16LE log (the mark checked and removed, split at CRLF).
inline std::vector<std::string> CoreLogLines(const std::filesystem::path& file) {
    std::string bytes = TempDir::Read(file);
    if (bytes.compare(0, 2, "\xFF\xFE") != 0) {
        throw std::runtime_error("log without byte-order mark");
    }
    std::string text = TextCodec::Utf16LeBytesToUtf8(bytes.substr(2));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start != text.size()) {
        throw std::runtime_error("log ends inside a line");
    }
    return lines;
}

// Copies a small real program to `path` and stamps version information into
// it with scripts/stamp-version.sh; `arguments` are the key=value words,
// already quoted as needed.
inline void CoreStampedProgram(const std::filesystem::path& path, const std::string& version,
                               const std::string& arguments = {}) {
    std::filesystem::copy_file("/bin/true", path,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string script = std::string(KIVORA_SOURCE_DIR) + "/scripts/stamp-version.sh";
    auto result = ProcessLauncher::Start(
        script, "\"" + path.string() + "\" " + version + " " + arguments, true);
    if (result.exitCode != 0) {
        throw std::runtime_error("stamp-version.sh failed");
    }
}

}  // namespace kivora::test
