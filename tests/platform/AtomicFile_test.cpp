/*
 * Replaces one file in a scratch folder several times through AtomicFile::Write and judges the
 * outcome from outside, by content, mode, entry count and link checks.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFileTest, ReplacesWholeWithTheModeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const std::string path = (dir / "f.bin").string();
    dir.Write("f.bin", "old");
    // The length 9 counts the zero byte (3 + 1 + 5), where a plain C string would end after "new".
    ASSERT_TRUE(AtomicFile::Write(path, std::string("new\0bytes", 9), 0640));
    EXPECT_EQ(test::TempDir::Read(path), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Has to run before "victim" is added, as f.bin must be the sole entry here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A link at the target is replaced, never written through.
    dir.Write("victim", "keep");
    fs::remove(path);
    fs::create_symlink(dir / "victim", path);
    ASSERT_TRUE(AtomicFile::Write(path, "x", 0600));
    EXPECT_EQ(test::TempDir::Read(dir / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(path));

    EXPECT_FALSE(AtomicFile::Write((dir / "missing/f.bin").string(), "x", 0600));
}

}  // namespace
}  // namespace kivora
