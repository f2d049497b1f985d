// The log read back as text: whatever bytes the file holds, and only the
// end of a very large one.
#include "core/LogReader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

const std::string kMark = "\xFF\xFE";
const std::string kReplacement = "\xEF\xBF\xBD";

std::string Utf16(const std::string& text) {
    return TextCodec::Utf8ToUtf16LeBytes(text);
}

TEST(LogReaderTest, AnyBytesDecodeWithoutFailing) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"as the log writes it", kMark + Utf16("a\r\nb \xC3\xA9\r\n"), "a\r\nb \xC3\xA9\r\n"},
        {"no byte-order mark", Utf16("plain"), "plain"},
        {"odd byte count", kMark + Utf16("ab") + "x", "ab" + kReplacement},
        {"lone high surrogate", kMark + std::string("\x3D\xD8", 2) + Utf16("z"),
         kReplacement + "z"},
        {"lone low surrogate", kMark + std::string("\x00\xDC", 2), kReplacement},
        {"surrogate pair", kMark + std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
        {"ends at a zero character", kMark + Utf16("ab") + std::string("\0\0", 2) + Utf16("cd"),
         "ab"},
        {"empty", "", ""},
        {"only the mark", kMark, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CLogReader::Decode(c.bytes), c.text);
    }
}

TEST(LogReaderTest, MissingFilesFoldersAndLinksGiveNothing) {
    TempDir dir;
    const auto log = dir.Write("UpdaterLog.Log", kMark + Utf16("line\r\n"));
    EXPECT_EQ(CLogReader::Read(log.string()), "line\r\n");
    EXPECT_FALSE(CLogReader::Read((dir / "missing.Log").string()));
    EXPECT_FALSE(CLogReader::Read(dir.path().string()));
    std::filesystem::create_symlink(log, dir / "link.Log");
    EXPECT_FALSE(CLogReader::Read((dir / "link.Log").string()));
}

TEST(LogReaderTest, ALargeLogShowsItsEndFromALineStart) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    const auto log = dir.Write("UpdaterLog.Log", kMark + Utf16(lines));
    const uint64_t size = std::filesystem::file_size(log);

    // The whole file fits exactly: shown whole, without the notice.
    EXPECT_EQ(CLogReader::Read(log.string(), size), lines);

    // The last 30 bytes are "e 38\r\nline 39\r\n": the cut lands inside
    // "line 38", so the text starts with "line 39".
    const std::optional<std::string> end = CLogReader::Read(log.string(), 30);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, std::string(CLogReader::kCutNotice) + "\r\nline 39\r\n");
    // An odd limit never splits a character.
    EXPECT_EQ(CLogReader::Read(log.string(), 31), end);
}

}  // namespace
}  // namespace kivora::test
