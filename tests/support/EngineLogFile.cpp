/*
 * Directs the process-wide log to a chosen file, reads it back as UTF-8 lines and offers checks on
 * such lines. Since the log is shared, two of these objects must not be in use at once. Reading
 * closes the log first, so it belongs after the run being tested.
 */
#include "tests/support/EngineLogFile.h"

#include <algorithm>

#include "core/Log.h"
#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

EngineLogFile::EngineLogFile(std::filesystem::path path) : path_(std::move(path)) {
    CLog::Instance().Open(path_.string(), false);
}

EngineLogFile::~EngineLogFile() {
    CLog::Instance().Close();
}

std::vector<std::string> EngineLogFile::Lines() {
    CLog::Instance().Close();
    std::string bytes = TempDir::Read(path_);
    if (bytes.rfind("\xFF\xFE", 0) == 0) {
        bytes.erase(0, 2);
    }
    const std::string text = TextCodec::Utf16LeBytesToUtf8(bytes);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

bool ContainsInOrder(const std::vector<std::string>& lines,
                     const std::vector<std::string>& needles) {
    auto at = lines.begin();
    for (const std::string& needle : needles) {
        at = std::find(at, lines.end(), needle);
        if (at == lines.end()) {
            return false;
        }
        // Stepping past the match makes a repeated needle need a second line: {a, a} is not found
        // in {a, b}. An empty needle list gives true.
        ++at;
    }
    return true;
}

int CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace kivora::test
