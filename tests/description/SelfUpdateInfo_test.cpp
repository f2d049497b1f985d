// The self-update description and the work it adds to an update.
#include "description/SelfUpdateInfo.h"
#include "core/PathResolver.h"

#include <gtest/gtest.h>

#include "description/EventTable.h"
#include "description/UpdateFile.h"
#include "install/Install.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/DescriptionTestUtil.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

// Description, event table and self-update data are singletons, cleared on both sides of a test so
// that counts such as FileCount() start from zero. If SetUpRun() fails, the fatal assertion in
// SetUp keeps the test body from running.
class SelfUpdateInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoreResetInstances();
        CSettings::Instance().SetAppName("SelfUpdateApp");
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CSelfUpdateInfo::Instance().Clear();
    }
    void TearDown() override {
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CSelfUpdateInfo::Instance().Clear();
    }
    // Returns the singleton itself, not a copy: a second call also changes what an earlier
    // reference shows.
    CSelfUpdateInfo& Loaded(const std::string& bytes) {
        CSelfUpdateInfo& info = CSelfUpdateInfo::Instance();
        info.Load(dir.Write("SelfUpdate.xml", bytes).string());
        return info;
    }

    TempDir dir;
};

TEST_F(SelfUpdateInfoTest, ReadsVersionThenLocation) {
    const std::string text =
        "<SELFUPDATE><VERSION>2.0.0.1</VERSION><LOCATION>http://h/u/kivora.zip</LOCATION>"
        "</SELFUPDATE>";
    // The search runs forward only: LOCATION is looked for after VERSION, so a LOCATION that
    // stands first yields an empty text while the version is still read. Content is kept raw, with
    // neither %temp% nor &amp; replaced.
    struct Case {
        const char* what;
        std::string bytes;
        std::string version, location;
    } cases[] = {
        {"8-bit", text, "2.0.0.1", "http://h/u/kivora.zip"},
        {"UTF-16 with its mark", Utf16File(text), "2.0.0.1", "http://h/u/kivora.zip"},
        {"LOCATION before VERSION",
         "<SELFUPDATE><LOCATION>x.zip</LOCATION><VERSION>3</VERSION></SELFUPDATE>", "3", ""},
        {"raw content, not expanded",
         "<SELFUPDATE><VERSION>1</VERSION><LOCATION>%temp%a&amp;b.zip</LOCATION></SELFUPDATE>", "1",
         "%temp%a&amp;b.zip"},
        {"another root", "<OTHER><VERSION>9</VERSION></OTHER>", "", ""},
    };
    for (const Case& c : cases) {
        // Without this, values of the previous case could pass for the result of a description
        // that fills nothing, such as the one with another root.
        CSelfUpdateInfo::Instance().Clear();
        CSelfUpdateInfo& info = Loaded(c.bytes);
        EXPECT_EQ(info.Version(), c.version) << c.what;
        EXPECT_EQ(info.Location(), c.location) << c.what;
    }
    EXPECT_EQ(Loaded(text).PackageName(), "kivora.zip");
}

TEST_F(SelfUpdateInfoTest, OnlyTheExactRunningVersionTextPreparesNothing) {
    const std::string program = (dir / "kivoraupdater").string();
    CoreStampedProgram(program, "2.1.0.15");
    // Proves first that the stamped version can be read. Otherwise the rows that expect a
    // difference would pass merely because the program had no version.
    ASSERT_EQ(CSelfUpdateInfo::ExecutableVersion(program), "2.1.0.15");
    struct Case {
        const char* version;
        bool differs;
    } cases[] = {
        {"2.1.0.15", false},
        {"2.1.0.14", true},  // older still differs: the test is inequality
        {"2.1.0.15 ", true},
        {"", true},
    };
    for (const Case& c : cases) {
        CSelfUpdateInfo& info =
            Loaded(std::string("<SELFUPDATE><VERSION>") + c.version + "</VERSION></SELFUPDATE>");
        EXPECT_EQ(info.DiffersFrom(program), c.differs) << c.version;
    }
    // A program that is not there gives an empty version instead of an error.
    EXPECT_EQ(CSelfUpdateInfo::ExecutableVersion((dir / "missing").string()), "");
}

TEST_F(SelfUpdateInfoTest, PreparationAddsTheReplacementToTheUpdate) {
    // An entry is already present, so the self-update must land at index 1; this shows that it is
    // added and replaces nothing.
    CUpdateFile::Instance().AddFile(CFileData{});
    CSelfUpdateInfo& info = Loaded(
        "<SELFUPDATE><VERSION>9</VERSION><LOCATION>http://h/kivora.zip</LOCATION></SELFUPDATE>");
    // The package already verified on disk becomes the download source. The address in LOCATION
    // does not appear in the action's sources.
    info.PrepareSelfUpdate(TestRun(), "/verified/kivora.zip", "/opt/app/kivoraupdater");

    const CPathResolver& paths = CPathResolver::Instance();
    const std::string temp = paths.UpdaterTempFolder();
    ASSERT_EQ(CUpdateFile::Instance().FileCount(), 2) << "appended after the description's files";
    const CFileData& file = *CUpdateFile::Instance().File(1);
    // Joining the seven texts checks in one comparison that all of them are empty. The entry
    // carries only actions, so needsUpdate has to be set directly.
    EXPECT_EQ(file.name + file.location + file.version + file.date + file.hash + file.check +
                  file.section,
              "");
    EXPECT_TRUE(file.needsUpdate);
    // Each step feeds the next: the package is copied into the updater's temporary folder,
    // unpacked there, and the new program is then copied to the general temporary folder. Changing
    // one destination means changing the source of the step after it.
    ASSERT_EQ(file.actions.size(), 3u);
    EXPECT_EQ(file.actions[0].type, FileAction::kDownload);
    EXPECT_EQ(file.actions[0].sources, std::vector<std::string>{"/verified/kivora.zip"});
    EXPECT_EQ(file.actions[0].destination, temp + "kivora.zip");
    EXPECT_EQ(file.actions[1].type, FileAction::kUnzip);
    EXPECT_EQ(file.actions[1].location, temp + "kivora.zip");
    EXPECT_EQ(file.actions[1].destination, temp);
    EXPECT_EQ(file.actions[2].type, FileAction::kCopy);
    EXPECT_EQ(file.actions[2].oldLocation, temp + "kivoraupdater");
    EXPECT_EQ(file.actions[2].newLocation, paths.TempFolder() + "kivoraupdater");
    EXPECT_TRUE(file.actions[2].overwrite);

    // Replacing the running program is left to the close event, where the copier gets the staged
    // program and the target as arguments. The quotes keep a path with spaces as one argument.
    const auto& onClose = CEventTable::Instance().Slot(EVENT_ONCLOSE).actions;
    ASSERT_EQ(onClose.size(), 1u);
    EXPECT_EQ(onClose[0].type, "run");
    EXPECT_EQ(onClose[0].location, CPathResolver::Instance().CopierPath());
    EXPECT_EQ(onClose[0].parameters,
              "\"" + paths.TempFolder() + "kivoraupdater\" \"/opt/app/kivoraupdater\"");
}

}  // namespace
}  // namespace kivora::test
