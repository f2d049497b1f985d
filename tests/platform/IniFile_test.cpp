/*
 * Pins down how INI text is read and written. A table of inputs goes through Parse and Get in
 * memory and fixes the rules for case, spaces, quotes, comments, duplicates, encodings and the
 * length limit. The other tests use real files in a temporary folder: ReadString with its default,
 * then WriteString and WriteStrings, judged by the bytes left on disk. Those comparisons cover the
 * text that must survive a write as well as the text that changes, also after a refused or failed
 * write.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

// One row of the reading table: the bytes of a whole INI file, the section and key to look up, and
// the result. A nullopt in expected means the key is not found, which differs from "" for a key
// that is present with an empty value.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsLikeTheProfileFunctions) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(IniFile::Parse(c.file).Get(c.section, c.key), c.expected);
}

const std::string kLong(300, 'x');
// In the last row 258 letters plus this character make 260 units, one over the limit of 259. A cut
// after 259 would leave half a pair, so the whole character goes and 258 letters remain.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units

// Repeated sections are not merged: in FirstSectionWins the later [s] holds K=2, but the earlier
// [S] is the one that counts and has no K, so nothing is found.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniReadTest,
    ::testing::Values(
        ReadCase{"CaseInsensitive", "[Updater]\nRunMode=silent\n", "UPDATER", "RUNMODE", "silent"},
        ReadCase{"SpacesAroundNamesAndValues", "  [ UPDATER ]  \n\t KEY \t=  a b  \n", "UPDATER",
                 "KEY", "a b"},
        ReadCase{"DoubleQuotesStripped", "[S]\nK=\"  quoted  \"\n", "S", "K", "  quoted  "},
        ReadCase{"SingleQuotesStripped", "[S]\nK='x'\n", "S", "K", "x"},
        ReadCase{"UnmatchedQuotesKept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
        ReadCase{"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
        ReadCase{"InnerQuotesKept", "[S]\nK=a \"b\" c\n", "S", "K", "a \"b\" c"},
        ReadCase{"CommentLineIgnored", "[S]\n;K=commented\n  ; K=also\n", "S", "K", std::nullopt},
        ReadCase{"SemicolonInsideValueKept", "[S]\nK=a;b\n", "S", "K", "a;b"},
        ReadCase{"EqualsInsideValueKept", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"EmptyValueIsPresent", "[S]\nK=\n", "S", "K", ""},
        ReadCase{"FirstKeyWins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        ReadCase{"FirstSectionWins", "[S]\nA=1\n[T]\nK=t\n[s]\nK=2\n", "S", "K", std::nullopt},
        ReadCase{"KeyOfOtherSectionNotSeen", "[A]\nK=1\n[B]\n", "B", "K", std::nullopt},
        ReadCase{"KeyBeforeAnySectionNotSeen", "K=1\n[S]\n", "S", "K", std::nullopt},
        ReadCase{"MissingSection", "[S]\nK=1\n", "T", "K", std::nullopt},
        ReadCase{"CrLfLines", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
        ReadCase{"NoFinalLineBreak", "[S]\nK=v", "S", "K", "v"},
        ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[S]\nK=\xC3\xA9\n", "S", "K", "\xC3\xA9"},
        ReadCase{"Utf16LeFile",
                 "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes("[S]\r\nK=\xC3\xA9t\xC3\xA9\r\n"), "S",
                 "K", "\xC3\xA9t\xC3\xA9"},
        ReadCase{"LongValueCutTo259", "[S]\nK=" + kLong + "\n", "S", "K", std::string(259, 'x')},
        ReadCase{"QuotesStrippedBeforeCut", "[S]\nK=\"" + std::string(259, 'y') + "\"\n", "S", "K",
                 std::string(259, 'y')},
        ReadCase{"CutNeverSplitsASurrogatePair", "[S]\nK=" + std::string(258, 'a') + kEmoji + "\n",
                 "S", "K", std::string(258, 'a')}),
    [](const auto& info) { return info.param.name; });

TEST(IniFileTest, ReadStringGivesTheDefaultOnlyForAbsentKeys) {
    test::TempDir dir;
    auto file = dir.Write("a.ini", "[S]\nEmpty=\n");
    EXPECT_EQ(IniFile::ReadString(file, "S", "Empty", "def"), "");
    EXPECT_EQ(IniFile::ReadString(file, "S", "Absent", "def"), "def");
    EXPECT_EQ(IniFile::ReadString((dir / "missing.ini").string(), "S", "K", "def"), "def");
    EXPECT_EQ(IniFile::ReadString(dir.path().string(), "S", "K", "def"), "def");  // a folder
    // The default is cut like a stored value: 300 characters come back as 259.
    EXPECT_EQ(IniFile::ReadString(file, "S", "Absent", kLong).size(), 259u);
}

TEST(IniFileTest, WritingKeepsEveryOtherLine) {
    test::TempDir dir;
    const std::string original =
        "; vendor settings\r\n"
        "[UPDATER]\r\n"
        "RunMode = silent   \r\n"
        "; keep this comment\r\n"
        "Language=de\r\n"
        "\r\n"
        "[PROXY]\r\n"
        "Type=manual\r\n";
    auto file = dir.Write("s.ini", original);

    // Names match without regard to case, and the file's own spelling "Language" stays while its
    // value changes. The new key Icon lands after the section's last entry, before the blank line,
    // and the new section is appended behind a blank line of its own. Added lines take the CRLF
    // ending of the file.
    ASSERT_TRUE(IniFile::WriteString(file, "updater", "language", "fr"));
    ASSERT_TRUE(IniFile::WriteString(file, "Updater", "Icon", "a.png"));
    ASSERT_TRUE(IniFile::WriteString(file, "APPLICATION", "version", "2.0"));

    EXPECT_EQ(test::TempDir::Read(file),
              "; vendor settings\r\n"
              "[UPDATER]\r\n"
              "RunMode = silent   \r\n"
              "; keep this comment\r\n"
              "Language=fr\r\n"
              "Icon=a.png\r\n"
              "\r\n"
              "[PROXY]\r\n"
              "Type=manual\r\n"
              "\r\n"
              "[APPLICATION]\r\n"
              "version=2.0\r\n");
}

TEST(IniFileTest, WritingKeepsTheEncodingAndCreatesMissingFiles) {
    test::TempDir dir;
    auto wide = dir.Write("w.ini", "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes("[S]\r\nK=1\r\n"));
    ASSERT_TRUE(IniFile::WriteString(wide, "S", "K", "\xC3\xA9"));
    EXPECT_EQ(test::TempDir::Read(wide),
              "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes("[S]\r\nK=\xC3\xA9\r\n"));

    auto fresh = dir / "new.ini";
    ASSERT_TRUE(IniFile::WriteString(fresh, "S", "K", "v"));
    // A file made from nothing gets plain \n line ends and no byte order mark. A missing folder,
    // in contrast, is not created, so the write below fails.
    EXPECT_EQ(test::TempDir::Read(fresh), "[S]\nK=v\n");
    EXPECT_FALSE(IniFile::WriteString((dir / "no/such/folder/x.ini").string(), "S", "K", "v"));
}

TEST(IniFileTest, RefusesTextsThatWouldBreakTheFile) {
    test::TempDir dir;
    auto file = dir.Write("s.ini", "[S]\nK=1\n");
    EXPECT_FALSE(IniFile::WriteString(file, "S", "K", "a\nEvil=1"));
    EXPECT_FALSE(IniFile::WriteString(file, "S", "K", "a\rb"));
    EXPECT_FALSE(IniFile::WriteString(file, "S", "K=", "v"));
    EXPECT_FALSE(IniFile::WriteString(file, "S]x", "K", "v"));
    EXPECT_FALSE(IniFile::WriteString(file, "", "K", "v"));
    // One bad entry refuses the whole batch: the valid A must not reach the file either, which the
    // final comparison proves.
    EXPECT_FALSE(IniFile::WriteStrings(file, "S", {{"A", "fine"}, {"B", "bad\n"}}));
    EXPECT_EQ(test::TempDir::Read(file), "[S]\nK=1\n");
}

TEST(IniFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
    test::TempDir dir;
    auto target = dir.Write("real.ini", "[S]\nK=1\n");
    std::filesystem::create_symlink(target, dir / "link.ini");
    ASSERT_TRUE(IniFile::WriteString((dir / "link.ini").string(), "S", "K", "2"));
    // Replacing the path itself with a new file would turn the link into a regular file and leave
    // the target at its old value.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(test::TempDir::Read(target), "[S]\nK=2\n");
}

// A write that fails halfway (here: the file-size limit, as a full disk would)
// leaves the old file whole and no temporary file behind.
TEST(IniFileTest, FailedWriteKeepsTheOldContentWhole) {
    test::TempDir dir;
    const std::string original = "[S]\nK=" + std::string(100, 'o') + "\n";
    auto file = dir.Write("s.ini", original);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process; once ignored, the
    // write call fails with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The new content is 207 bytes, so it breaks off partway. Lowering just the soft limit lets
    // the test raise it again without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = IniFile::WriteString(file, "S", "K", std::string(200, 'n'));
    // The limit holds for the whole process, so it is lifted before any check that may write
    // output.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(test::TempDir::Read(file), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(IniFileTest, KeepsTheModeOfTheFile) {
    test::TempDir dir;
    auto file = dir.Write("s.ini", "[S]\n");
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(IniFile::WriteString(file, "S", "K", "v"));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace kivora
