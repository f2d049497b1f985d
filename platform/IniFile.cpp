/*
 * Keeps a profile file as a list of raw text lines and classifies a line afresh each time it is
 * looked at, so comments, blanks and unusable lines pass through a rewrite untouched. Parse turns
 * the bytes into UTF-8 lines and notes the byte-order mark, the line ending and whether the last
 * line was ended; Serialize rebuilds the bytes from those notes. Get and Set both find the section
 * header first, then the key below it. The static writers hold one process-wide mutex over the
 * whole read, change and save.
 */
#include "platform/IniFile.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// A line without '=' counts as kEntry too, not as a kind of its own.
enum class Kind { kBlank, kComment, kSection, kEntry };

struct Classified {
    Kind kind = Kind::kBlank;
    std::string name;
    std::string value;
};

// Line feed is absent because Parse splits on it, so no stored line holds one.
constexpr const char* kSpaces = " \t\v\f\r";

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(kSpaces);
    // An all-blank text has to leave here: substr throws when it is given npos as its start.
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

// Decides by the first non-blank character, so an indented header or comment counts as well. The
// line " Size = 4 ; x " gives an entry with name "Size" and value "4 ; x". Quotes stay in the
// value; Get strips them.
Classified Classify(const std::string& line) {
    std::string text = Trim(line);
    if (text.empty()) {
        return {};
    }
    if (text[0] == ';') {
        return {Kind::kComment, {}, {}};
    }
    if (text[0] == '[') {
        // The last ']' ends the name, so "[a]b] x" gives "a]b". Without any ']' the rest of the
        // line is the name.
        size_t close = text.rfind(']');
        std::string name = close == std::string::npos ? text.substr(1) : text.substr(1, close - 1);
        return {Kind::kSection, Trim(name), {}};
    }
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
        // Get returns an empty text for such a key, not nothing, and Set can turn the line into
        // "key=value".
        return {Kind::kEntry, text, {}};
    }
    // The first '=' splits, so "a=b=c" is key "a" with value "b=c". That is why a key may not
    // contain '=' while a value may.
    return {Kind::kEntry, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// The profile functions drop one matching pair of enclosing quotes.
std::string StripQuotes(const std::string& value) {
    // The size test keeps a lone quote mark whole; it would otherwise match itself as both ends.
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The text a value is written as: reading trims the blanks around a value
// and drops one pair of enclosing quotes, so a value that has either is
// written inside quotes to come back as it was.
std::string Stored(const std::string& value) {
    // The value "a" with its quotes is stored as ""a"", from which StripQuotes takes only the
    // outer pair. A value with a quote at one end only passes both tests and is stored bare.
    return Trim(value) != value || StripQuotes(value) != value ? "\"" + value + "\"" : value;
}

bool HasLineBreakOrNul(const std::string& text) {
    // The explicit length of 3 is needed: built from a plain C string, the set would end before
    // the NUL.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A text that is not valid UTF-8 would not come back as it was from a
// UTF-16 file (its stray bytes become replacement characters).
bool SurvivesUtf16(const std::string& text) {
    return TextCodec::Utf16ToUtf8(TextCodec::Utf8ToUtf16(text)) == text;
}

// Line breaks are looked for in the untrimmed text, since Trim would drop a carriage return at
// either end and hide it.
bool ValidSection(const std::string& section) {
    std::string name = Trim(section);
    return !name.empty() && name.find(']') == std::string::npos && !HasLineBreakOrNul(section);
}

bool ValidKey(const std::string& key) {
    std::string name = Trim(key);
    // A key starting with '[' or ';' would be read back as a header or a comment, and Get would
    // not find it.
    return !name.empty() && name[0] != '[' && name[0] != ';' &&
           name.find('=') == std::string::npos && !HasLineBreakOrNul(key);
}

// A function-local static is built on first use, so a write made during static initialisation
// finds the mutex ready.
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

IniFile IniFile::Parse(const std::string& bytes) {
    IniFile ini;
    std::string text;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        ini.encoding_ = Encoding::kUtf16Le;
        text = TextCodec::Utf16LeBytesToUtf8(bytes.substr(2));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.encoding_ = Encoding::kUtf8Bom;
        text = bytes.substr(3);
    } else {
        text = bytes;
    }
    size_t firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') {
        ini.eol_ = "\r\n";
    }
    // An empty file counts as ended, so the first lines written to it get a final line ending. A
    // file holding just "a=1" is written back without one.
    ini.finalEol_ = text.empty() || text.back() == '\n';
    size_t start = 0;
    // A final line feed adds no empty line: for "a\nb\n" start reaches 4, the size, and the loop
    // stops with two lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ini.lines_.push_back({std::move(line)});
        start = end + 1;
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path) {
    // A missing file and an unreadable one look the same here, so WriteStrings does its own
    // reading to tell them apart.
    return Parse(File::ReadWholeFile(path, File::kFollowLinks).value_or(std::string()));
}

size_t IniFile::FindSection(const std::string& section) const {
    std::string wanted = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        Classified c = Classify(lines_[i].text);
        if (c.kind == Kind::kSection && TextCodec::EqualsIgnoreCase(c.name, wanted)) {
            return i;
        }
    }
    return std::string::npos;
}

// The header must be an index that FindSection found: npos + 1 wraps to 0 and would search the
// lines above the first section.
size_t IniFile::FindKey(size_t header, const std::string& key) const {
    std::string wanted = Trim(key);
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        Classified c = Classify(lines_[i].text);
        if (c.kind == Kind::kSection) {
            break;
        }
        if (c.kind == Kind::kEntry && TextCodec::EqualsIgnoreCase(c.name, wanted)) {
            return i;
        }
    }
    return std::string::npos;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    size_t header = FindSection(section);
    if (header == std::string::npos) {
        return std::nullopt;
    }
    size_t line = FindKey(header, key);
    if (line == std::string::npos) {
        return std::nullopt;
    }
    // Quotes go before the cut, so they use up none of the limit. Only the returned copy is cut;
    // the stored line keeps its full value.
    return CutToBuffer(StripQuotes(Classify(lines_[line].text).value));
}

bool IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    // All checks come before the first change to lines_, which is what leaves the object untouched
    // on false. The UTF-16 test applies whatever encoding this file has.
    if (!ValidSection(section) || !ValidKey(key) || HasLineBreakOrNul(value) ||
        !SurvivesUtf16(section) || !SurvivesUtf16(key) || !SurvivesUtf16(value)) {
        return false;
    }
    const std::string stored = Stored(value);
    size_t header = FindSection(section);
    if (header == std::string::npos) {
        // One blank line sets a new section apart, unless the file has no lines or already ends in
        // a blank one.
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) {
            lines_.push_back({});
        }
        // Appended piece by piece: GCC 12 at -O3 reports a false overlap for
        // "[" + std::string&& (its -Wrestrict fault with operator+).
        std::string headerLine(1, '[');
        headerLine += Trim(section);
        headerLine += ']';
        lines_.push_back({std::move(headerLine)});
        lines_.push_back({Trim(key) + "=" + stored});
        return true;
    }
    size_t line = FindKey(header, key);
    if (line != std::string::npos) {
        // Keep the key as the file spells it.
        lines_[line].text = Classify(lines_[line].text).name + "=" + stored;
        return true;
    }
    // Starts just below the header for a section without entries. Each entry moves it on, so the
    // new key lands above the comments and blanks that close the section: with the header at 0,
    // entries at 1 and 2 and a blank at 3, it ends as 3.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        Kind kind = Classify(lines_[i].text).kind;
        if (kind == Kind::kSection) {
            break;
        }
        if (kind == Kind::kEntry) {
            insertAt = i + 1;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  {Trim(key) + "=" + stored});
    return true;
}

std::string IniFile::Serialize() const {
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            text += eol_;
        }
        text += lines_[i].text;
    }
    // Without lines nothing is added, so an empty file does not turn into a single line break.
    if (!lines_.empty() && finalEol_) {
        text += eol_;
    }
    switch (encoding_) {
        case Encoding::kUtf16Le:
            return "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(text);
        case Encoding::kUtf8Bom:
            return "\xEF\xBB\xBF" + text;
        case Encoding::kUtf8:
            break;
    }
    return text;
}

bool IniFile::Save(const std::string& path) const {
    if (path.empty()) {
        return false;
    }
    // A link stays a link: its target receives the new content.
    std::string target = path;
    const std::optional<FileStatus> link = File::LinkStat(path);
    if (link && link->type == FileType::kLink) {
        char resolved[PATH_MAX];
        // realpath also fails when the link's target does not exist, so a dangling link is
        // refused.
        if (!::realpath(path.c_str(), resolved)) {
            return false;
        }
        target = resolved;
    }
    // A rename needs write permission on the folder only, so without this test a read-only file
    // would be replaced. A file that does not exist yet passes.
    const std::optional<FileStatus> existing = File::Stat(target);
    if (existing && (existing->type != FileType::kRegular || ::access(target.c_str(), W_OK) != 0)) {
        return false;
    }
    return File::ReplaceAtomically(target, Serialize(), File::kKeepMode);
}

std::string IniFile::ReadString(const std::string& path, const std::string& section,
                                const std::string& key, const std::string& defaultValue) {
    std::optional<std::string> value = Load(path).Get(section, key);
    // Get has already cut the value, so only the default still needs it.
    return value ? *value : CutToBuffer(defaultValue);
}

bool IniFile::WriteString(const std::string& path, const std::string& section,
                          const std::string& key, const std::string& value) {
    return WriteStrings(path, section, {{key, value}});
}

bool IniFile::WriteStrings(const std::string& path, const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& values) {
    // Held from the read to the save; otherwise two threads setting different keys could each
    // write back a copy without the other's change.
    std::lock_guard lock(WriteMutex());
    const std::optional<std::string> bytes = File::ReadWholeFile(path, File::kFollowLinks);
    if (!bytes && File::Stat(path)) {
        return false;  // present but unreadable: rewriting it would lose its lines
    }
    IniFile ini = Parse(bytes.value_or(std::string()));
    for (const auto& [key, value] : values) {
        // Only the copy in memory has changed so far, so one refused pair leaves the file without
        // the earlier pairs too.
        if (!ini.Set(section, key, value)) {
            return false;
        }
    }
    return ini.Save(path);
}

std::string IniFile::CutToBuffer(const std::string& text) {
    // Fast path: a UTF-8 text never has more UTF-16 units than bytes.
    if (text.size() < kBufferSize) {
        return text;
    }
    std::u16string wide = TextCodec::Utf8ToUtf16(text);
    if (wide.size() < kBufferSize) {
        return text;
    }
    size_t keep = kBufferSize - 1;
    // With a limit of 260, keep is 259 and the last kept unit has index 258. A high surrogate
    // there would lose its low half, so it is dropped too and 258 units remain.
    if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) {
        --keep;
    }
    return TextCodec::Utf16ToUtf8(wide.substr(0, keep));
}

}  // namespace kivora
