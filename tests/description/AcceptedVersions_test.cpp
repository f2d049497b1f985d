// The per-user record of the highest version accepted from signed
// descriptions, in a state folder of the test's own.
#include "description/AcceptedVersions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class AcceptedVersionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_STATE_HOME");
        saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("XDG_STATE_HOME", (state_.str() + "state").c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
    }

    TempDir state_;
    std::optional<std::string> saved_;
};

TEST_F(AcceptedVersionsTest, KeepsTheHighestVersionPerApplication) {
    EXPECT_EQ(CAcceptedVersions::FilePath(), state_.str() + "state/kivora/accepted-versions");
    EXPECT_EQ(CAcceptedVersions::Highest("App"), "0.0.0.0");
    EXPECT_FALSE(fs::exists(CAcceptedVersions::FilePath())) << "reading creates nothing";
    struct Step {
        const char* application;
        const char* version;
        const char* highestAfter;
    } steps[] = {
        {"App", "2.0", "2.0"},     {"App", "1.5", "2.0"},          // an older one never lowers it
        {"App", "2.0.1", "2.0.1"}, {"Other app = x\n", "7", "7"},  // names of any text stay apart
        {"App", "", "2.0.1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.application) + " " + s.version);
        ASSERT_TRUE(CAcceptedVersions::Accept(s.application, s.version));
        EXPECT_EQ(CAcceptedVersions::Highest(s.application), s.highestAfter);
    }
    EXPECT_EQ(CAcceptedVersions::Highest("App"), "2.0.1");
    EXPECT_EQ(fs::status(CAcceptedVersions::FilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(state_.str() + "state/kivora").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(AcceptedVersionsTest, UnreadableLinesAreIgnoredAndTheFileIsRewrittenWhole) {
    state_.Write("state/kivora/accepted-versions",
                 "zz 31\n417070 322e30\ngarbage\n4f6c64 31\n");  // "App" 2.0, "Old" 1
    EXPECT_EQ(CAcceptedVersions::Highest("App"), "2.0");
    EXPECT_EQ(CAcceptedVersions::Highest("Old"), "1");
    ASSERT_TRUE(CAcceptedVersions::Accept("App", "3.0"));
    EXPECT_EQ(TempDir::Read(CAcceptedVersions::FilePath()), "417070 332e30\n4f6c64 31\n");
}

// A link planted at the state folder's name is neither followed nor
// tightened: its target keeps its mode and gets no record, and nothing is
// read through it.
TEST_F(AcceptedVersionsTest, AStateFolderThatIsALinkIsRefused) {
    state_.Write("elsewhere/accepted-versions", "417070 392e30\n");  // "App" 9.0
    fs::permissions(state_.str() + "elsewhere", static_cast<fs::perms>(0755));
    fs::create_directories(state_.str() + "state");
    fs::create_directory_symlink(state_.str() + "elsewhere", state_.str() + "state/kivora");

    EXPECT_EQ(CAcceptedVersions::Highest("App"), "0.0.0.0");
    EXPECT_FALSE(CAcceptedVersions::Accept("App", "2.0"));
    EXPECT_EQ(fs::status(state_.str() + "elsewhere").permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));
    EXPECT_EQ(TempDir::Read(state_.str() + "elsewhere/accepted-versions"), "417070 392e30\n");
    EXPECT_EQ(fs::directory_iterator(state_.str() + "elsewhere")->path().filename(),
              "accepted-versions");
}

}  // namespace
}  // namespace kivora::test
