/*
 * Tests the cache that keeps a downloaded description and its signature, with their validators,
 * between checks. Store writes one file per pair of application and location under the state
 * folder, Load returns an entry only if that file is intact, and Drop removes it. The tests share
 * a fixture that moves the state folder to a temporary place, and they damage or redirect the
 * files on disk to see Load refuse them.
 */
#include "description/CheckCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;

class CheckCacheTest : public testing::Test {
  protected:
    void SetUp() override { ::setenv("XDG_STATE_HOME", state_.str().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    // The name depends on both application and location, so the tests ask the cache for it and do
    // not spell it out.
    fs::path EntryFile() const {
        return state_ / ("kivora/cache/" + CCheckCache::FileName("App", kWhere));
    }

    static constexpr const char* kWhere = "https://example.com/UpdateInfo.xml";
    test::TempDir state_;
};

TEST_F(CheckCacheTest, EntryComesBackOnlyWholeAndForItsOwnLocation) {
    CCheckCache::Entry entry;
    // The length is given because the bytes contain zeros; without it the string would end after
    // the first three. This part has only an etag and the signature only a modification time, so
    // each validator is stored once beside an empty one.
    entry.description = {std::string("\xFF\xFE<\0x\0\n\0 \0", 10), "\"6-abc\"", "", true};
    entry.signature = {std::string(64, '\x01'), "", "Mon, 01 Jan 2026 00:00:00 GMT", true};
    ASSERT_TRUE(CCheckCache::Store("App", kWhere, entry));
    EXPECT_EQ(fs::status(EntryFile().parent_path()).permissions(), fs::perms::owner_all);

    const std::optional<CCheckCache::Entry> loaded = CCheckCache::Load("App", kWhere);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->description.bytes, entry.description.bytes);
    EXPECT_EQ(loaded->description.etag, entry.description.etag);
    EXPECT_EQ(loaded->signature.bytes, entry.signature.bytes);
    EXPECT_EQ(loaded->signature.lastModified, entry.signature.lastModified);
    EXPECT_FALSE(CCheckCache::Load("Other", kWhere));
    EXPECT_FALSE(CCheckCache::Load("App", "https://example.com/other.xml"));

    // A file cut short, or with a byte more, is no entry.
    const std::string whole = test::TempDir::Read(EntryFile());
    for (const std::string& damaged : {whole.substr(0, whole.size() - 1), whole + "x"}) {
        // The temporary stream is closed at the end of this statement, so the damaged bytes are on
        // file before Load reads them.
        std::ofstream(EntryFile(), std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_FALSE(CCheckCache::Load("App", kWhere)) << damaged.size();
    }
    // Drop works on the file itself, so an entry that no longer loads is removed as well.
    CCheckCache::Drop("App", kWhere);
    EXPECT_FALSE(fs::exists(EntryFile()));
}

TEST_F(CheckCacheTest, LinkInPlaceOfTheCacheFolderIsNeitherFollowedNorWritten) {
    test::TempDir elsewhere;
    fs::create_directories(state_ / "kivora");
    // The parent gets the private mode, so that the link is what makes Store and Load refuse.
    fs::permissions(state_ / "kivora", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(elsewhere.path(), state_ / "kivora/cache");
    EXPECT_FALSE(CCheckCache::Store("App", kWhere, {}));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_FALSE(CCheckCache::Load("App", kWhere));
}

}  // namespace
}  // namespace kivora
