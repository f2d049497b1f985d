/*
 * Sets attribute flags on scratch files and compares them with what the system itself holds. The
 * read-only flag is checked against the mode bits, the hidden and system flags by reading them
 * back, which needs a file system with user extended attributes.
 */
#include "platform/FileAttributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

// Sets and removes a one-byte attribute, so a supported file is left as it was found.
bool XattrSupported(const std::string& path) {
    return ::setxattr(path.c_str(), "user.kivora_probe", "1", 1, 0) == 0 &&
           ::removexattr(path.c_str(), "user.kivora_probe") == 0;
}

TEST(FileAttributesTest, ReadOnlyIsTheWritePermission) {
    test::TempDir dir;
    const std::string file = dir.Write("a.txt", "x").string();
    ::chmod(file.c_str(), 0664);
    ASSERT_TRUE(FileAttributes::Set(file, FileAttributes::kReadOnly));
    struct stat st {};
    ::stat(file.c_str(), &st);
    // Read-only takes the write bit from all three classes, 0664 to 0444; SetNormal gives it back
    // to the owner alone, hence 0644 and not 0664.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(FileAttributes::Get(file) & FileAttributes::kReadOnly, FileAttributes::kReadOnly);
    ASSERT_TRUE(FileAttributes::SetNormal(file));
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the owner may write again";
    EXPECT_EQ(FileAttributes::Get(file), FileAttributes::kNormal);
    EXPECT_FALSE(FileAttributes::Set((dir / "missing").string(), FileAttributes::kNormal));
}

TEST(FileAttributesTest, OtherBitsLiveInTheExtendedAttribute) {
    test::TempDir dir;
    const std::string file = dir.Write("b.txt", "x").string();
    if (!XattrSupported(file)) {
        GTEST_SKIP() << "no user extended attributes on this file system";
    }
    ASSERT_TRUE(FileAttributes::Set(file, FileAttributes::kHidden | FileAttributes::kSystem));
    EXPECT_EQ(FileAttributes::Get(file), 6u);
    ASSERT_TRUE(FileAttributes::Set(file, FileAttributes::kNormal));
    EXPECT_EQ(FileAttributes::Get(file), FileAttributes::kNormal);
}

}  // namespace
}  // namespace kivora
