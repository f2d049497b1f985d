/*
 * Writes the log through one path: Write() takes the lock, builds the line from stamp, masked text
 * and CRLF, converts it to UTF-16LE and hands it over in one call. The header and footer are plain
 * sequences of Write() calls, so they too are dropped while the file is closed. Secrets have to be
 * registered before a line containing them is written, since masking happens at that moment.
 */
#include "core/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "BuildConfig.h"
#include "core/Settings.h"
#include "platform/FileVersion.h"
#include "platform/MutexLock.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

const std::string kAsterisks(53, '*');
const std::string kHyphens(37, '-');

}  // namespace

CLog& CLog::Instance() {
    static CLog instance;
    return instance;
}

bool CLog::Open(const std::string& path, bool timeStamps) {
    MutexLock lock(mutex_);
    file_.Close();
    timeStamps_ = timeStamps;
    file_ = File::Open(path, File::kWrite | File::kCreate | File::kTruncate);
    if (!file_.IsOpen()) {
        return false;
    }
    // The byte-order mark goes out as raw bytes, before any line; text passed to Write() is
    // converted, which would turn these two bytes into something else.
    file_.WriteAll("\xFF\xFE");
    return true;
}

void CLog::SetTimeStamps(bool on) {
    MutexLock lock(mutex_);
    timeStamps_ = on;
}

std::string CLog::Stamp() const {
    using namespace std::chrono;
    system_clock::time_point now = clock_ ? clock_() : system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // The remainder is negative for times before the epoch, so 1000 is added and the remainder
    // taken again: -1 gives 999, while 1234 gives 234 either way.
    int millis = static_cast<int>(((sinceEpoch % 1000) + 1000) % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%03d => ", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    return buffer;
}

std::string CLog::Mask(std::string text) const {
    // Longest first, so a secret inside a longer one cannot leave a piece.
    std::vector<const std::string*> ordered;
    // Pointers into the set stay valid because the caller holds mutex_, so nothing can be inserted
    // meanwhile. With secrets "abc" and "abcdef", replacing the shorter first would leave "def"
    // readable after the mask.
    for (const std::string& secret : secrets_) {
        ordered.push_back(&secret);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* secret : ordered) {
        text = TextCodec::ReplaceAll(text, *secret, kMask);
    }
    return text;
}

void CLog::Write(const std::string& line) {
    MutexLock lock(mutex_);
    if (!file_.IsOpen()) {
        return;
    }
    std::string text = (timeStamps_ ? Stamp() : std::string()) + Mask(line) + "\r\n";
    file_.WriteAll(TextCodec::Utf8ToUtf16LeBytes(text));
}

void CLog::Close() {
    MutexLock lock(mutex_);
    file_.Close();
}

bool CLog::IsOpen() const {
    MutexLock lock(mutex_);
    return file_.IsOpen();
}

// Must not hold mutex_ itself, because Write() locks it for each line.
void CLog::WriteHeader(const std::string& maskedCommandLine) {
    Write("UPDATER LOG FILE");
    Write("================");
    Write("");
    Write(std::string("Updater is developed by ") + build::kDeveloperCredit + ", " +
          build::kDeveloperYear);
    Write("");
    Write(std::string("Visit ") + build::kDeveloperUrl + " for more information.");
    Write("");
    Write(kAsterisks);
    const CSettings& settings = CSettings::Instance();
    if (std::optional<FileVersionInfo> info = FileVersion::Read(settings.AppLocation())) {
        auto text = [&info](const char* name) {
            auto found = info->strings.find(name);
            return found == info->strings.end() ? std::string() : found->second;
        };
        Write("");
        Write("Application: " + settings.AppName());
        Write("");
        Write("Additional application data (begin)");
        Write("  Application data - product name:    " + text("ProductName"));
        Write("  Application data - current version: " + text("FileVersion"));
        Write("  Application data - developer:       " + text("CompanyName"));
        Write("  Application data - internal name:   " + text("InternalName"));
        Write("  Application data - copyright:       " + text("LegalCopyright"));
        Write("Additional application data (end)");
        Write("");
        Write(kAsterisks);
    }
    Write("");
    Write("Commandline: " + MaskPasswords(maskedCommandLine));
    Write("");
    Write(kAsterisks);
    Write("");
}

void CLog::WriteFooter(const std::string& tookLine) {
    Write("");
    Write(kHyphens);
    Write(tookLine);
    Write(kHyphens);
    Write("");
    Write("Close Updater");
}

void CLog::AddSecret(const std::string& secret) {
    if (secret.size() < 3) {
        return;
    }
    MutexLock lock(mutex_);
    secrets_.insert(secret);
    // A password placed in a URL appears percent-encoded, "p@ss" as "p%40ss", so that form is
    // masked too. When encoding changes nothing, the set keeps one entry.
    secrets_.insert(TextCodec::PercentEncode(secret));
}

// Copies the line character by character until an option starts a word, then copies the option and
// puts kMask in place of its value: "-ftppassword abc -x" becomes "-ftppassword ******** -x".
// Matching uses the lowered copy at the same offsets, while the output keeps the original
// spelling.
std::string CLog::MaskPasswords(const std::string& commandLine) {
    static const std::string kOptions[] = {"-ftppassword", "-httppassword"};
    const std::string lower = TextCodec::ToLower(commandLine);
    std::string out;
    size_t i = 0;
    while (i < commandLine.size()) {
        const bool wordStart = i == 0 || commandLine[i - 1] == ' ';
        const std::string* option = nullptr;
        for (const std::string& candidate : kOptions) {
            if (wordStart && lower.compare(i, candidate.size(), candidate) == 0) {
                option = &candidate;
            }
        }
        if (!option) {
            out += commandLine[i++];
            continue;
        }
        out.append(commandLine, i, option->size());
        i += option->size();
        size_t wordEnd = std::min(commandLine.find(' ', i), commandLine.size());
        if (wordEnd > i) {  // value attached to the option word
            out += kMask;
            i = wordEnd;
            continue;
        }
        size_t valueStart = std::min(commandLine.find_first_not_of(' ', i), commandLine.size());
        out.append(commandLine, i, valueStart - i);
        // The option was the last word, so there is no value to mask.
        if (valueStart == commandLine.size()) {
            break;
        }
        size_t valueEnd = commandLine[valueStart] == '"' ? commandLine.find('"', valueStart + 1)
                                                         : commandLine.find(' ', valueStart);
        if (valueEnd != std::string::npos && commandLine[valueStart] == '"') {
            ++valueEnd;
        }
        out += kMask;
        // A value that runs to the end, or a quote that is never closed, gives npos; the clamp
        // ends the scan there with the whole rest masked.
        i = std::min(valueEnd, commandLine.size());
    }
    return out;
}

void CLog::SetClock(Clock clock) {
    MutexLock lock(mutex_);
    // Stamp() calls this clock while mutex_ is held, so it must not call back into the log.
    clock_ = std::move(clock);
}

}  // namespace kivora
