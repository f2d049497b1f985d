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

// Points XDG_STATE_HOME at a folder inside a temporary one and puts the old value back afterwards.
// The "state" folder does not exist at first, so the tests also cover its creation. Each test gets
// its own fixture object and therefore starts without a record.
class AcceptedVersionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_STATE_HOME");
        // The value is copied because the pointer from getenv may become invalid once setenv
        // changes the variable.
        saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("XDG_STATE_HOME", (state_.str() + "state").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was not set is removed again, since an empty value is not the same as
        // none.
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
    // The steps build on each other through the file, so their order matters: 1.5 is only an older
    // version because 2.0 was accepted before it.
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
        // Accept also returns true when it leaves the record alone, as for 1.5 or the empty
        // version. Its result tells whether the record is in order, not whether it was raised.
        ASSERT_TRUE(CAcceptedVersions::Accept(s.application, s.version));
        EXPECT_EQ(CAcceptedVersions::Highest(s.application), s.highestAfter);
    }
    EXPECT_EQ(CAcceptedVersions::Highest("App"), "2.0.1");
    // The record is readable and writable by its owner alone, and its folder is closed to everyone
    // else. The mask limits the comparison to the nine permission bits.
    EXPECT_EQ(fs::status(CAcceptedVersions::FilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(state_.str() + "state/kivora").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

// A line holds the application name and the version, both in hex, with a space between. "zz" is
// not hex and "garbage" has no second field, so both lines are skipped when reading.
TEST_F(AcceptedVersionsTest, UnreadableLinesAreIgnoredAndTheFileIsRewrittenWhole) {
    state_.Write("state/kivora/accepted-versions",
                 "zz 31\n417070 322e30\ngarbage\n4f6c64 31\n");  // "App" 2.0, "Old" 1
    EXPECT_EQ(CAcceptedVersions::Highest("App"), "2.0");
    EXPECT_EQ(CAcceptedVersions::Highest("Old"), "1");
    ASSERT_TRUE(CAcceptedVersions::Accept("App", "3.0"));
    // Accept writes back the entries it could read: App with its new version, Old unchanged, and
    // neither of the bad lines.
    EXPECT_EQ(TempDir::Read(CAcceptedVersions::FilePath()), "417070 332e30\n4f6c64 31\n");
}

TEST_F(AcceptedVersionsTest, TheSameVersionCountsByItsPublishedTimeAndTheUpdaterStandsApart) {
    ASSERT_TRUE(CAcceptedVersions::Accept("App", "2.0", "2026-02-01T00:00:00Z"));
    // The version decides first, and the time counts only between equal versions. So 1.9 is older
    // despite its later date, and 2.0.1 is not older although it has no time. For an equal version
    // a missing time counts as older, and an equal time does not.
    struct Case {
        const char* version;
        const char* published;
        bool older;
    } cases[] = {
        {"2.0", "2026-01-31T23:59:59Z", true},  {"2.0", "", true},
        {"1.9", "2027-01-01T00:00:00Z", true},  {"2.0", "2026-02-01T00:00:00Z", false},
        {"2.0", "2026-03-01T00:00:00Z", false}, {"2.0.1", "", false},
    };
    // Read once, so that all cases are judged against the same entry.
    const CAcceptedVersions::Entry last = CAcceptedVersions::Last("App");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.published);
        EXPECT_EQ(CAcceptedVersions::IsOlder(last, c.version, c.published), c.older);
    }
    // A later build of the same version moves the record; an earlier one does not.
    ASSERT_TRUE(CAcceptedVersions::Accept("App", "2.0", "2026-01-01T00:00:00Z"));
    EXPECT_EQ(CAcceptedVersions::Last("App").published, "2026-02-01T00:00:00Z");
    ASSERT_TRUE(CAcceptedVersions::Accept("App", "2.0", "2026-03-01T00:00:00Z"));
    EXPECT_EQ(CAcceptedVersions::Last("App").published, "2026-03-01T00:00:00Z");

    EXPECT_EQ(CAcceptedVersions::HighestUpdater(), "0.0.0.0");
    ASSERT_TRUE(CAcceptedVersions::AcceptUpdater("1.2.0.0"));
    ASSERT_TRUE(CAcceptedVersions::AcceptUpdater("1.1.0.0"));
    EXPECT_EQ(CAcceptedVersions::HighestUpdater(), "1.2.0.0");
    EXPECT_EQ(CAcceptedVersions::Highest("App"), "2.0") << "the updater's line is no application";
    // An application may even be called "-": its name is stored as hex.
    ASSERT_TRUE(CAcceptedVersions::Accept("-", "5"));
    EXPECT_EQ(CAcceptedVersions::HighestUpdater(), "1.2.0.0");
    EXPECT_EQ(CAcceptedVersions::Highest("-"), "5");
}

// A link planted at the state folder's name is neither followed nor
// tightened: its target keeps its mode and gets no record, and nothing is
// read through it.
TEST_F(AcceptedVersionsTest, AStateFolderThatIsALinkIsRefused) {
    state_.Write("elsewhere/accepted-versions", "417070 392e30\n");  // "App" 9.0
    // Mode 0755 differs from the 0700 that the state folder gets, so a change made through the
    // link would be noticed below.
    fs::permissions(state_.str() + "elsewhere", static_cast<fs::perms>(0755));
    fs::create_directories(state_.str() + "state");
    // Only the last part of the path is a link; its parent is a real folder.
    fs::create_directory_symlink(state_.str() + "elsewhere", state_.str() + "state/kivora");

    // An answer of 9.0 would mean that the record behind the link had been read.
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
