/*
 * Checks version ordering and the facts read from local files. Version pairs are compared in both
 * directions, so a result that depends on argument order shows up. The file checks work in a
 * temporary folder and cover a missing path, a folder, an empty file and files with known digests
 * and times. Hashing past 4 GiB runs only on request because of its cost.
 */
#include "description/VersionCompare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

TEST(VersionCompareTest, Table) {
    struct Case {
        const char* first;
        const char* second;
        int result;
    } cases[] = {
        {"1.10", "1.9", 1},    {"1.0", "1.0.0.0", 0},
        {"2.0", "10.0", 2},    {"1.0.0.0", "1,0,0,0", 0},
        {"1.2", "1-2", 0},     {"5", "4", 1},
        {"", "0", 0},          {"1.0 beta", "1.0", 0},
        {"3.a", "3.0", 0},     {"3.-1", "3.0", 2},
        {"1..2", "1.0.2", 0},  {"1.2", "1..2", 1},
        {"1_2|3", "1.2", 0},   {"1 2", "1.2", 0},
        {"0.9", "1.0.0.0", 2}, {"1.0.0.1", "1.0.0.0", 1},
        {" 1 . 2 ", "1.2", 0}, {"v2", "1", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(c.first, c.second), c.result) << c.first << " vs " << c.second;
        // Swapping the arguments swaps 1 (first is newer) with 2 (second is newer), hence 3 -
        // result; 0 stays 0. For 2.0 against 10.0 the table says 2, so the reverse must give 1.
        EXPECT_EQ(CompareVersions(c.second, c.first), c.result == 0 ? 0 : 3 - c.result)
            << c.second << " vs " << c.first;
    }
}

TEST(VersionCompareTest, OnlyFiftyPartsCount) {
    std::string a, b;
    for (int i = 0; i < 50; ++i) {
        a += "1.";
        b += "1.";
    }
    // The differing 2 and 1 are part 51, past the limit, so the versions count as equal.
    EXPECT_EQ(CompareVersions(a + "2", b + "1"), 0);
    // Dropping the last "1." leaves 49 parts, so the 2 becomes part 50 and is still compared with
    // b's 1 there.
    EXPECT_EQ(CompareVersions(a.substr(0, a.size() - 2) + "2", b + "1"), 1);
}

TEST(VersionCompareTest, LocalFileFacts) {
    test::TempDir dir;
    const std::string missing = (dir / "missing").string();
    EXPECT_EQ(GetLocalFileVersion(missing), "0.0.0.0");
    EXPECT_EQ(GetLocalFileDate(missing), "1970-01-01");
    EXPECT_EQ(GetLocalFileDateTime(missing), "1970-01-01/00:00:00");
    EXPECT_EQ(GetLocalFileHash(missing), "");
    EXPECT_EQ(GetLocalFileHash(dir.str()), "");  // a folder cannot be read

    const std::string empty = dir.Write("empty", "").string();
    EXPECT_EQ(GetLocalFileVersion(empty), "0.0.0.0");
    EXPECT_EQ(GetLocalFileHash(empty), "d41d8cd98f00b204e9800998ecf8427e");
    // Several read blocks: the digest of 200,000 'a' characters.
    const std::string big = dir.Write("big", std::string(200000, 'a')).string();
    EXPECT_EQ(GetLocalFileHash(dir.Write("abc", "abc").string()),
              "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(GetLocalFileHash(big), "561b1994f6baacd6e5eaf4baaa12849f");

    // 2024-03-05 06:07:08 local time, set through the file's modification time.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 6;
    local.tm_min = 7;
    local.tm_sec = 8;
    // A negative value lets mktime work out whether daylight saving applies.
    local.tm_isdst = -1;
    auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    std::filesystem::last_write_time(empty, std::chrono::file_clock::from_sys(when));
    EXPECT_EQ(GetLocalFileDate(empty), "2024-03-05");
    EXPECT_EQ(GetLocalFileDateTime(empty), "2024-03-05/06:07:08");
}

// Hashing streams, so sizes beyond 32 bits work. Reading 4 GiB takes long:
// run with KIVORA_LARGE_TESTS=1.
TEST(VersionCompareTest, HashOfAFileBeyondFourGiB) {
    if (!std::getenv("KIVORA_LARGE_TESTS")) {
        GTEST_SKIP() << "set KIVORA_LARGE_TESTS=1 to hash a 4 GiB file";
    }
    test::TempDir dir;
    const std::filesystem::path file = dir / "large";
    dir.Write("large", "");
    std::filesystem::resize_file(file, uint64_t{1} << 32);
    {
        // Append mode puts the three bytes after the 4 GiB of zeros. The size is then 4294967299,
        // which would shrink to 3 if cut to 32 bits.
        std::FILE* f = std::fopen(file.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("abc", f);
        std::fclose(f);
    }
    EXPECT_EQ(GetLocalFileHash(file.string()), "59eb8cc802c86d3eda7e0d1912f6a9c3");
}

}  // namespace
}  // namespace kivora
