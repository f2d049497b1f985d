// IniFile: our private-profile INI reader and writer, following the rules of
// the Windows profile functions.
//
// Reading
// - "[name]" starts a section; "key=value" lines belong to the last section;
//   lines whose first non-blank character is ';' are comments. There are no
//   comments after a value: ';' inside a value is part of it.
// - Section names and keys match without regard to ASCII case; spaces and
//   tabs around names and values are ignored. The first matching section and
//   the first matching key in it win.
// - A value enclosed in a matching pair of double or single quotes loses them.
// - Every value (and every default) passes a buffer of kBufferSize characters
//   (UTF-16 code units, as on Windows), so at most kBufferSize - 1 survive; a
//   surrogate pair is never split.
// - Files may be UTF-8 (with or without a byte-order mark) or UTF-16LE with
//   its mark; text comes out as UTF-8 either way.
//
// Writing
// - A value with blanks around it, or enclosed in quotes, is written inside
//   a pair of double quotes, so that it reads back as it was written.
// - A write changes (or adds) the one line of that key and keeps every other
//   line, the encoding and the line endings of the file as they were. A new
//   key goes after the last entry of its section; a new section goes to the
//   end of the file.
// - The file is replaced atomically (temporary file in the same folder, then
//   rename), so a failed write leaves the old content whole. A file that is
//   not writable for us, or whose folder does not exist, is not written.
// - Names and values that would break the file format (line breaks, NUL, '='
//   in a key, ']' in a section name) or are not valid UTF-8 (they could not
//   be read back from a UTF-16 file as written) are refused.
// - Writes through the static functions are serialised within the process.
//
// Threads: an IniFile object is a plain value, used by one thread at a time;
// the static functions may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivora {

class IniFile {
  public:
    static constexpr size_t kBufferSize = 260;

    // Parses the bytes of a file; never fails (unusable lines are kept as
    // they are and ignored).
    static IniFile Parse(const std::string& bytes);
    // Reads and parses a file; a missing or unreadable file gives an empty one.
    static IniFile Load(const std::string& path);

    // The value of `key` in `section` as the profile functions return it, or
    // nothing when the section or the key is absent.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Sets one value. False (and nothing changed) when a name or the value is
    // not allowed.
    bool Set(const std::string& section, const std::string& key, const std::string& value);
    // The bytes of the file in its original encoding.
    std::string Serialize() const;
    // Atomic replacement of `path` by Serialize(); false when it cannot be done.
    bool Save(const std::string& path) const;

    // GetPrivateProfileString: the value, else `defaultValue` (both cut to
    // kBufferSize - 1 characters).
    static std::string ReadString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& defaultValue = {});
    // WritePrivateProfileString for one key.
    static bool WriteString(const std::string& path, const std::string& section,
                            const std::string& key, const std::string& value);
    // Several keys of one section in a single atomic write: all or nothing.
    static bool WriteStrings(const std::string& path, const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& values);

    // Cuts `text` to at most kBufferSize - 1 UTF-16 code units.
    static std::string CutToBuffer(const std::string& text);

  private:
    enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le };

    struct Line {
        std::string text;  // UTF-8, without its line ending
    };

    // Index of the first line of the first section called `section` (its
    // header), or npos.
    size_t FindSection(const std::string& section) const;
    // Index of the first entry line for `key` in the section whose header is
    // at `header`, or npos.
    size_t FindKey(size_t header, const std::string& key) const;

    std::vector<Line> lines_;
    Encoding encoding_ = Encoding::kUtf8;
    std::string eol_ = "\n";
    bool finalEol_ = true;
};

}  // namespace kivora
