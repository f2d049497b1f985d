/*
 * Exercises sealing and opening of short secrets with a key kept in a file on disk: round trips,
 * concurrent first use, altered texts and key files that must be refused. The fixture deletes the
 * key's folder around each test, so the first Protect of a test has to make the key. Besides the
 * returned texts, some tests look at the folder itself, its permission bits and its number of
 * entries.
 */
#include "platform/ProtectedData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace kivora {
namespace {

namespace fs = std::filesystem;

// Each test starts without a key file, inside the private XDG_CONFIG_HOME of
// the test program.
class ProtectedDataTest : public ::testing::Test {
  protected:
    // The whole folder goes, not just the key, so nothing is left beside it to upset the entry
    // count in the thread test. A folder that does not exist yet is no error for remove_all.
    void SetUp() override { fs::remove_all(fs::path(ProtectedData::KeyFilePath()).parent_path()); }
    void TearDown() override { SetUp(); }
};

TEST_F(ProtectedDataTest, RoundTripsThroughAPrivateKeyFile) {
    // The length 12 takes in the 11 bytes written plus the literal's closing NUL, so this secret
    // has a NUL inside and one at its end. Without the length the string would stop at the first.
    for (std::string secret :
         {std::string(), std::string("p@ss:w/rd#1"), std::string("\xC3\xA9t\xC3\xA9 \0 nul", 12),
          std::string(150, 'z')}) {
        std::optional<std::string> sealed = ProtectedData::Protect(secret);
        ASSERT_TRUE(sealed);
        EXPECT_TRUE(ProtectedData::IsProtected(*sealed));
        EXPECT_EQ(sealed->find_first_of("\r\n\"'"), std::string::npos);
        // An empty secret is found at position 0 of any text, and a very short one could turn up
        // by chance.
        if (secret.size() > 3) {
            EXPECT_EQ(sealed->find(secret), std::string::npos);
        }
        EXPECT_EQ(ProtectedData::Unprotect(*sealed), secret);
    }
    struct stat st {};
    ASSERT_EQ(lstat(ProtectedData::KeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(fs::path(ProtectedData::KeyFilePath()).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(ProtectedDataTest, SameSecretGivesDifferentTexts) {
    // Two empty results would compare equal, so this also fails when both calls fail.
    EXPECT_NE(ProtectedData::Protect("secret"), ProtectedData::Protect("secret"));
}

TEST_F(ProtectedDataTest, FirstUseFromSeveralThreadsMakesOneKey) {
    std::vector<std::optional<std::string>> sealed(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i) {
        // Each thread writes only its own element of a vector that is already full size, so no
        // lock is needed.
        threads.emplace_back(
            [&sealed, i] { sealed[i] = ProtectedData::Protect("s" + std::to_string(i)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < sealed.size(); ++i) {
        ASSERT_TRUE(sealed[i]);
        EXPECT_EQ(ProtectedData::Unprotect(*sealed[i]), "s" + std::to_string(i));
    }
    // Exactly one entry means one key file and no temporary file left over from the race.
    EXPECT_EQ(std::distance(
                  fs::directory_iterator(fs::path(ProtectedData::KeyFilePath()).parent_path()), {}),
              1);
}

TEST_F(ProtectedDataTest, RefusesChangedTextsAndForeignKeys) {
    std::string sealed = ProtectedData::Protect("secret").value();
    std::string changed = sealed;
    const size_t at = changed.size() - 8;  // inside the tag, clear of the padding bits
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ProtectedData::Unprotect(changed));
    EXPECT_FALSE(ProtectedData::Unprotect("secret"));
    EXPECT_FALSE(ProtectedData::Unprotect(std::string(ProtectedData::kMarker) + "%%%"));
    EXPECT_FALSE(ProtectedData::Unprotect(std::string(ProtectedData::kMarker) + "AAAA"));

    // Another user's key (here: a new key) cannot open it.
    fs::remove(ProtectedData::KeyFilePath());
    // A new key has to exist first, so that the next refusal comes from the wrong key and not from
    // a missing one.
    ASSERT_TRUE(ProtectedData::Protect("x"));
    EXPECT_FALSE(ProtectedData::Unprotect(sealed));
}

TEST_F(ProtectedDataTest, NeverUsesAKeyFileOthersCouldRead) {
    std::string sealed = ProtectedData::Protect("secret").value();
    fs::permissions(ProtectedData::KeyFilePath(), fs::perms::group_read, fs::perm_options::add);
    EXPECT_FALSE(ProtectedData::Unprotect(sealed));
    EXPECT_FALSE(ProtectedData::Protect("secret"));  // and does not replace it silently

    fs::remove(ProtectedData::KeyFilePath());
    fs::create_symlink("/dev/null", ProtectedData::KeyFilePath());
    EXPECT_FALSE(ProtectedData::Protect("secret"));
}

}  // namespace
}  // namespace kivora
