/*
 * Reads and changes INI files as lists of lines. Both public functions load the file with
 * ReadLines and find their place with SectionOf and KeyOf, comparing lower-cased names; the writer
 * then edits the list and hands the joined text to WriteAtomically. Nothing is kept between calls,
 * so each one reads the file anew. Untouched lines keep their text, but every line end is written
 * as CRLF.
 */
#include "install/IniWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "core/TextCodec.h"

namespace kivora {
namespace {

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ReadLines(const std::string& file, std::vector<std::string>& lines) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // Without this the CR of a CRLF file would stay in the line and be doubled when the writer
        // adds its own.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// The section name of a "[name]" line, or empty.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string t = Trim(line);
    // Text after the bracket is ignored: "[ Main ] x" gives "Main". "[]" gives an empty name,
    // which still counts as a section and ends the one before it.
    if (t.size() >= 2 && t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos)
            return Trim(t.substr(1, close - 1));
    }
    return std::nullopt;
}

std::optional<std::string> KeyOf(const std::string& line) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';')
        return std::nullopt;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return Trim(t.substr(0, eq));
}

bool WriteAtomically(const std::string& file, const std::string& text) {
    // The temporary file lies in the target's own folder because rename works only within one file
    // system.
    std::string temp = file + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with mode 0600, so the old file's bits, or 0644 for a new file,
    // are put on before the rename.
    struct stat st;
    ::fchmod(fd, ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // write may take only part of the text, and the loop goes on from there. Zero or an error
        // ends it, and the length check then fails the call.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size();
    // close stands first in the expression so that it runs even when the writing failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) {
    // Texts that would change the file's structure are refused, not written.
    if (section.empty() || key.empty() || section.find_first_of("]\r\n") != std::string::npos ||
        key.find_first_of("=[\r\n") != std::string::npos || key[0] == ';' ||
        value.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    std::vector<std::string> lines;
    ReadLines(file, lines);
    const std::string wantedSection = TextCodec::ToLower(section);
    const std::string wantedKey = TextCodec::ToLower(key);
    int sectionLine = -1;
    int insertAt = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto s = SectionOf(lines[i])) {
            // The next header of whatever name ends the search, so of two sections with the same
            // name only the first is changed.
            if (sectionLine >= 0)
                break;
            if (TextCodec::ToLower(*s) == wantedSection) {
                sectionLine = static_cast<int>(i);
                insertAt = static_cast<int>(i) + 1;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        // Keeps insertAt just behind the section's last non-blank line: for "[A]", "x=1", "",
        // "[B]" it ends at 2, so a new key goes before the blank line.
        if (!Trim(lines[i]).empty())
            insertAt = static_cast<int>(i) + 1;
        if (auto k = KeyOf(lines[i]); k && TextCodec::ToLower(*k) == wantedKey) {
            lines[i] = key + "=" + value;
            // Marks the value as replaced; being negative, it keeps the insertion below from
            // running.
            insertAt = -2;
            break;
        }
    }
    if (sectionLine < 0) {
        lines.push_back("[" + section + "]");
        lines.push_back(key + "=" + value);
    } else if (insertAt >= 0) {
        lines.insert(lines.begin() + insertAt, key + "=" + value);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return WriteAtomically(file, text);
}

std::optional<std::string> ReadIniValue(const std::string& file, const std::string& section,
                                        const std::string& key) {
    std::vector<std::string> lines;
    if (!ReadLines(file, lines))
        return std::nullopt;
    const std::string wantedSection = TextCodec::ToLower(section);
    const std::string wantedKey = TextCodec::ToLower(key);
    bool inSection = false;
    for (const std::string& line : lines) {
        if (auto s = SectionOf(line)) {
            inSection = TextCodec::ToLower(*s) == wantedSection;
            continue;
        }
        if (!inSection)
            continue;
        if (auto k = KeyOf(line); k && TextCodec::ToLower(*k) == wantedKey) {
            // KeyOf has made sure that there is an "=". Only the first one splits the line, so
            // "a=b=c" gives "b=c", and "a=" gives an empty text rather than no value.
            return Trim(line.substr(line.find('=') + 1));
        }
    }
    return std::nullopt;
}

}  // namespace kivora
