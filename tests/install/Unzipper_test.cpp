#include "install/Unzipper.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Extracts every entry; the number extracted before the first failure.
struct Outcome {
    bool opened = false;
    int extracted = 0;
    bool failed = false;
};

Outcome ExtractAll(const std::string& archive, const std::string& out) {
    Outcome o;
    CUnzipper unzipper;
    o.opened = unzipper.OpenArchive(archive);
    if (!o.opened)
        return o;
    for (bool more = unzipper.GoToFirstEntry(); more; more = unzipper.GoToNextEntry()) {
        if (!unzipper.ExtractCurrentEntry(out)) {
            o.failed = true;
            break;
        }
        ++o.extracted;
    }
    return o;
}

TEST(UnzipperTest, ExtractsFoldersTimesAndPermissions) {
    TempDir dir;
    const std::string zip = (dir / "a.zip").string();
    ASSERT_TRUE(MakeZip(
        zip, {
                 {.name = "bin/", .folder = true, .unixMode = S_IFDIR | 0755},
                 {.name = "bin/tool", .data = "#!/bin/sh\necho hi\n", .unixMode = S_IFREG | 0755},
                 {.name = "docs/readme.txt", .data = std::string(100000, 'r')},
                 {.name = "empty/", .folder = true},
                 {.name = "ro.txt", .data = "x", .unixMode = S_IFREG | 0444},
             }));
    const std::string out = (dir / "out").string();
    Outcome o = ExtractAll(zip, out);
    ASSERT_TRUE(o.opened);
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.extracted, 5);
    EXPECT_EQ(TempDir::Read(dir / "out/bin/tool"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(ModeOf(dir / "out/bin/tool"), 0755) << "an updated program stays executable";
    EXPECT_EQ(ModeOf(dir / "out/ro.txt"), 0444);
    EXPECT_EQ(ModeOf(dir / "out/docs/readme.txt"), 0644);
    EXPECT_EQ(TempDir::Read(dir / "out/docs/readme.txt").size(), 100000u);
    EXPECT_TRUE(fs::is_directory(dir / "out/empty"));

    // 2025-04-15 12:00:00 local time, from the entry's DOS date and time.
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mon = 3;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    struct stat st {};
    ::stat((dir / "out/bin/tool").c_str(), &st);
    EXPECT_EQ(st.st_mtime, std::mktime(&tm));
    // No temporary files are left behind.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST(UnzipperTest, CountsEntriesAndHandlesAnEmptyArchive) {
    TempDir dir;
    const std::string zip = (dir / "empty.zip").string();
    ASSERT_TRUE(MakeZip(zip, {}));
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(zip));
    EXPECT_EQ(unzipper.GetEntryCount(), 0);
    EXPECT_FALSE(unzipper.GoToFirstEntry());
    EXPECT_FALSE(unzipper.OpenArchive((dir / "missing.zip").string()));
    dir.Write("junk.zip", "not a zip at all");
    EXPECT_FALSE(unzipper.OpenArchive((dir / "junk.zip").string()));
}

TEST(UnzipperTest, ReadsUtf8AndLatin1Names) {
    TempDir dir;
    const std::string zip = (dir / "names.zip").string();
    ASSERT_TRUE(MakeZip(zip, {
                                 {.name = "gr\xC3\xBC\xC3\x9F"
                                          "e.txt",
                                  .data = "u",
                                  .utf8Flag = true},
                                 {.name = "caf\xE9.txt", .data = "l"},
                             }));
    Outcome o = ExtractAll(zip, (dir / "out").string());
    EXPECT_EQ(o.extracted, 2);
    EXPECT_EQ(TempDir::Read(dir / "out/gr\xC3\xBC\xC3\x9F"
                                  "e.txt"),
              "u");
    EXPECT_EQ(TempDir::Read(dir / "out/caf\xC3\xA9.txt"), "l");
}

struct RefusedCase {
    const char* label;
    ZipEntry entry;
};

class UnzipperRefusesTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UnzipperRefusesTest, WritesNothingOutsideTheDestination) {
    TempDir dir;
    const std::string zip = (dir / "evil.zip").string();
    ASSERT_TRUE(MakeZip(zip, {{.name = "good.txt", .data = "ok"}, GetParam().entry}));
    const std::string out = (dir / "deep/out").string();
    Outcome o = ExtractAll(zip, out);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.extracted, 1);
    // Only the destination and the archive exist in the test folder.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string p = e.path().string();
        EXPECT_TRUE(p == zip || p.rfind((dir / "deep").string(), 0) == 0)
            << "written outside: " << p;
    }
    EXPECT_FALSE(fs::exists("/tmp/kivora-evil-abs"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UnzipperRefusesTest,
    ::testing::Values(
        RefusedCase{"dotdot", {.name = "../../escaped.txt", .data = "x"}},
        RefusedCase{"dotdot_inner", {.name = "a/../../escaped.txt", .data = "x"}},
        RefusedCase{"backslash_dotdot", {.name = "a\\..\\..\\escaped.txt", .data = "x"}},
        RefusedCase{"absolute", {.name = "/tmp/kivora-evil-abs", .data = "x"}},
        RefusedCase{"backslash_absolute", {.name = "\\tmp\\kivora-evil-abs", .data = "x"}},
        RefusedCase{"drive", {.name = "C:/evil.txt", .data = "x"}},
        RefusedCase{"symlink", {.name = "link", .data = "/etc/passwd", .unixMode = S_IFLNK | 0777}},
        RefusedCase{"bad_crc", {.name = "crc.txt", .data = "hello", .rawCrc = 0x12345678u}},
        RefusedCase{"size_larger_than_declared",
                    {.name = "size.txt",
                     .data = "hello world",
                     .rawCrc = Crc("hello world"),
                     .rawSize = 5u}},
        RefusedCase{
            "size_smaller_than_declared",
            {.name = "size2.txt", .data = "hello", .rawCrc = Crc("hello"), .rawSize = 50u}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UnzipperTest, NeverWritesThroughAPlantedLink) {
    TempDir dir;
    dir.Write("victim/secret.txt", "keep");
    fs::create_directories(dir / "out");
    fs::create_directory_symlink(dir / "victim", dir / "out/sub");
    fs::create_symlink(dir / "victim/secret.txt", dir / "out/file.txt");
    const std::string zip = (dir / "a.zip").string();
    ASSERT_TRUE(MakeZip(zip, {{.name = "file.txt", .data = "new"}}));
    Outcome o = ExtractAll(zip, (dir / "out").string());
    EXPECT_EQ(o.extracted, 1);
    EXPECT_FALSE(fs::is_symlink(dir / "out/file.txt")) << "the link itself is replaced";
    EXPECT_EQ(TempDir::Read(dir / "out/file.txt"), "new");
    EXPECT_EQ(TempDir::Read(dir / "victim/secret.txt"), "keep");

    ASSERT_TRUE(MakeZip(zip, {{.name = "sub/secret.txt", .data = "owned"}}));
    o = ExtractAll(zip, (dir / "out").string());
    EXPECT_TRUE(o.failed) << "a folder that is a link is not entered";
    EXPECT_EQ(TempDir::Read(dir / "victim/secret.txt"), "keep");
}

TEST(UnzipperTest, IgnoresEntryFoldersWhenAsked) {
    TempDir dir;
    const std::string zip = (dir / "a.zip").string();
    ASSERT_TRUE(MakeZip(zip, {{.name = "x/", .folder = true}, {.name = "x/y/z.txt", .data = "z"}}));
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(zip));
    for (bool more = unzipper.GoToFirstEntry(); more; more = unzipper.GoToNextEntry()) {
        ASSERT_TRUE(unzipper.ExtractCurrentEntry("", true));
    }
    EXPECT_EQ(TempDir::Read(dir / "z.txt"), "z") << "no output folder: the archive's folder";
    EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
}  // namespace kivora::test
