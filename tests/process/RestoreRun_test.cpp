/*
 * Runs CRestoreRun, which takes the application back to an earlier version, and compares files,
 * registry, settings and sections file with the saved state. A test saves restore information in a
 * folder named after the earlier version, puts newer content in place and calls RunRestore, which
 * keeps the printed text for Printed to search. The run picks the highest earlier version, reads
 * its restoreinfo.xml, closes the application if it is running and then carries out the saved
 * actions. If the information cannot be read, the closing is cancelled or a step fails, the result
 * is 1 and the earlier content must still be in place.
 */
#include "process/RestoreRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "description/InstalledSections.h"
#include "install/Registry.h"
#include "platform/TextCodec.h"
#include "tests/support/FinishTestSupport.h"
#include "tests/support/TestRun.h"
#include "tests/support/TreeSnapshot.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because opening a stream does not. Binary mode keeps the bytes
// as given, and the temporary stream closes at the end of the statement, so the content can be
// read once this returns.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The application is at 2.0.0.0; earlier versions' folders sit beside its
// updater temporary folder.
class RestoreRunTest : public FinishFixture {
  protected:
    std::string Version() const override { return "2.0.0.0"; }

    // "<temp>updater_temp_<name>/"
    static std::string VersionsFolder() {
        std::string folder = CPathResolver::Instance().UpdaterTempFolder();
        folder.pop_back();
        return folder.substr(0, folder.rfind('/') + 1);
    }

    // Saves restore information for `version` as a finished update would.
    static void SaveRestoreInfo(const std::string& version, const SectionVersions& sections,
                                const std::vector<RestoreActionPtr>& actions) {
        // A list of its own keeps these actions out of the shared list of the current run.
        CRestoreActionList list;
        for (const RestoreActionPtr& action : actions) {
            list.Add(action);
        }
        CRestoreInfo info;
        info.BuildRestoreInfo(list, version, sections);
        fs::create_directories(VersionsFolder() + version);
        // A failing ASSERT leaves only this helper. The test is marked as failed but carries on
        // with its next line.
        ASSERT_TRUE(info.SaveRestoreInfo(VersionsFolder() + version + "/restoreinfo.xml"));
    }

    // Returns the exit code and replaces output, so Printed refers to the latest run only.
    int RunRestore() {
        std::ostringstream out;
        const int code = CRestoreRun(TestRun(), RestoreRunHooks{}, out).Run();
        output = out.str();
        return code;
    }
    bool Printed(const std::string& text) const { return output.find(text) != std::string::npos; }

    std::string output;
};

TEST_F(RestoreRunTest, FindsTheHighestEarlierVersionFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;  // "d:" folder, "f:" file, "l:" link to a folder
        const char* expected;
    } cases[] = {
        {"only the current version", {}, "0.0.0.0"},
        {"hidden folders, files and links", {"d:.old", "f:1.0", "l:1.5"}, "0.0.0.0"},
        {"several earlier versions", {"d:1.0.0.0", "d:1.5", "d:0.9"}, "1.5"},
        {"numbers, not text", {"d:9.0", "d:10.0"}, "10.0"},
        {"equal versions by name", {"d:1.0.0", "d:1.0"}, "1.0.0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new application name gives each case an empty set of version folders, so folders made
        // for an earlier case are no candidates. SetUpRun has to follow, because the folder paths
        // depend on the name.
        CSettings::Instance().SetAppName(appName + "_" + std::to_string(n++));
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
        const std::string folder = VersionsFolder();
        for (const std::string& entry : c.entries) {
            // The first character is the kind of entry and the name begins after the colon:
            // "d:1.5" makes a folder called 1.5.
            const std::string path = folder + entry.substr(2);
            if (entry[0] == 'd') {
                fs::create_directories(path);
            } else if (entry[0] == 'f') {
                WriteFile(path, "x");
            } else {
                // The target lies outside the versions folder, so the link is the only entry that
                // could be taken for a version. Following it would give 1.5 instead of 0.0.0.0.
                fs::create_directories(dir / "elsewhere");
                fs::create_directory_symlink(dir / "elsewhere", path);
            }
        }
        EXPECT_EQ(CRestoreRun::FindRestoreVersion(CPathResolver::Instance().UpdaterTempFolder()),
                  c.expected);
        EXPECT_EQ(
            CRestoreRun::RestoreInfoPath(CPathResolver::Instance().UpdaterTempFolder(), c.expected),
            folder + c.expected + "/restoreinfo.xml");
    }
}

// Having nothing to restore counts as success: the exit code is 0 and the settings file keeps its
// bytes, both without an earlier version and with a folder that lacks its restore information.
TEST_F(RestoreRunTest, NothingToRestoreEndsAtOnce) {
    const std::string before = TempDir::Read(settingsFile);
    EXPECT_EQ(RunRestore(), 0);
    EXPECT_TRUE(Printed("Nothing to restore")) << output;

    fs::create_directories(VersionsFolder() + "1.0.0.0");  // a folder without the file
    EXPECT_EQ(RunRestore(), 0);
    EXPECT_TRUE(Printed(VersionsFolder() + "1.0.0.0/restoreinfo.xml")) << output;
    EXPECT_EQ(TempDir::Read(settingsFile), before);
}

// Covers the three kinds of action in one run: a file copied back, an added file deleted and a
// registry value reset. Settings version and sections file have to follow.
TEST_F(RestoreRunTest, RestoresTheEarlierVersion) {
    dir.Write("app/data.txt", "v2");
    dir.Write("backup/data.txt", "v1");
    dir.Write("app/added.txt", "new in 2.0");
    // The restore action takes hive, key and value name as one path, while CRegistry takes the
    // same three parts separately.
    const std::string key = "HKEY_CURRENT_USER\\Software\\" + appName + "\\Setting";
    CRegistry registry;
    ASSERT_TRUE(registry.CreateKey("HKEY_CURRENT_USER", "Software\\" + appName));
    ASSERT_TRUE(registry.WriteString("Setting", "new"));
    // The section name a&b is there for the escaping: it must be stored as a&amp;amp;b and come
    // back as a&b.
    SaveRestoreInfo("1.0.0.0", {{"core", "1.0"}, {"a&b", "0.5"}},
                    {std::make_shared<CRestoreActionCopy>(dir.str() + "backup/data.txt",
                                                          dir.str() + "app/data.txt"),
                     std::make_shared<CRestoreActionDelete>(dir.str() + "app/added.txt"),
                     std::make_shared<CRestoreActionRegistry>(key, RegValue::FromString("old"))});
    const std::string sectionsFile = CInstalledSections::SectionsFilePath(TestRun());
    // The file is replaced as a whole and not merged: extra is missing from the saved state, so it
    // must be gone afterwards, and a&b must appear although it is not listed here.
    ASSERT_TRUE(
        CInstalledSections::WriteSectionsFile(sectionsFile, {{"core", "2.0"}, {"extra", "1.0"}}));

    ASSERT_EQ(RunRestore(), 0) << output;

    EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "v1");
    EXPECT_FALSE(fs::exists(dir / "app/added.txt"));
    ASSERT_TRUE(registry.OpenKey("HKEY_CURRENT_USER", "Software\\" + appName));
    EXPECT_EQ(registry.ReadValue("Setting"), RegValue::FromString("old"));
    EXPECT_EQ(SettingsVersion(), "1.0.0.0");
    EXPECT_EQ(TempDir::Read(sectionsFile),
              "<?xml version=\"1.0\" ?><SECTIONS>\r\n"
              "<SECTION name=\"core\" version=\"1.0\"/>\r\n"
              "<SECTION name=\"a&amp;b\" version=\"0.5\"/>\r\n"
              "</SECTIONS>\r\n");
    EXPECT_EQ(CInstalledSections::ReadSectionsFile(sectionsFile),
              (SectionVersions{{"core", "1.0"}, {"a&b", "0.5"}}));
    EXPECT_TRUE(Printed("kivoraupdater - Restore\n")) << output;
    EXPECT_TRUE(Printed(appName + " will be restored to version 1.0.0.0.")) << output;
    EXPECT_TRUE(Printed("Restore progress: 100%\n")) << output;
    EXPECT_TRUE(Printed(appName + " was restored to version 1.0.0.0.")) << output;
}

// If VERSION holds a path, the restore must not put a version number in its place. Saved
// information without sections means that the sections file has to go, since an empty list is the
// earlier state.
TEST_F(RestoreRunTest, KeepsAVersionFileAndRemovesSectionsNoLongerInstalled) {
    const std::string versionFile = dir.str() + "app/version-source";
    dir.Write("app/version-source", "no version information");
    dir.Write("updater/KivoraUpdate.ini",
              "[APPLICATION]\r\nNAME=" + appName + "\r\nVERSION=" + versionFile + "\r\n");
    LoadSettings();
    // The version now comes from the file; the set-up's folder for 2.0.0.0
    // would otherwise be the newest candidate.
    fs::remove_all(VersionsFolder() + "2.0.0.0");
    // Read after the settings have been rewritten and before the restore, so the comparison covers
    // exactly what the restore does.
    const std::string before = TempDir::Read(settingsFile);
    SaveRestoreInfo("1.0.0.0", {}, {});
    const std::string sectionsFile = CInstalledSections::SectionsFilePath(TestRun());
    ASSERT_TRUE(CInstalledSections::WriteSectionsFile(sectionsFile, {{"core", "2.0"}}));

    ASSERT_EQ(RunRestore(), 0) << output;
    EXPECT_EQ(TempDir::Read(settingsFile), before) << "the version comes from the file";
    EXPECT_FALSE(fs::exists(sectionsFile)) << "the restored state had no sections";
}

// Two failures that come before the first action: unreadable restore information, and a running
// application that may not be closed. The checks at the end cover both runs together.
TEST_F(RestoreRunTest, FailuresChangeNothing) {
    dir.Write("app/data.txt", "v2");
    dir.Write("backup/data.txt", "v1");
    const std::string sectionsFile = CInstalledSections::SectionsFilePath(TestRun());
    ASSERT_TRUE(CInstalledSections::WriteSectionsFile(sectionsFile, {{"core", "2.0"}}));
    const std::string settingsBefore = TempDir::Read(settingsFile);
    const std::string sectionsBefore = TempDir::Read(sectionsFile);

    // Restore information without RESTOREINFO.
    WriteFile(VersionsFolder() + "1.0.0.0/restoreinfo.xml", "<OTHER/>");
    EXPECT_EQ(RunRestore(), 1);
    EXPECT_TRUE(Printed("cannot be read")) << output;

    // The application runs and the user cancels closing it.
    SaveRestoreInfo("1.0.0.0", {{"core", "1.0"}},
                    {std::make_shared<CRestoreActionCopy>(dir.str() + "backup/data.txt",
                                                          dir.str() + "app/data.txt")});
    // The application runs until the end of the test. It is started after the first run, which
    // therefore fails on the file alone.
    FinishRunningApp running(location);
    ASSERT_TRUE(CProcessControl::IsApplicationRunning(location));
    // The recorded dialog now answers the countdown with cancel, so the run gives up instead of
    // closing the application.
    dialogs->cancelCountdown = true;
    EXPECT_EQ(RunRestore(), 1);
    // The count covers both runs. A value of 1 shows that the first one failed before it came to
    // the dialog.
    EXPECT_EQ(dialogs->countdowns, 1);
    EXPECT_TRUE(Printed("could not be closed")) << output;

    EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "v2");
    EXPECT_EQ(TempDir::Read(settingsFile), settingsBefore);
    EXPECT_EQ(TempDir::Read(sectionsFile), sectionsBefore);
}

// The first two actions succeed and the third cannot, so there are changes to take back. One
// failed step is enough to undo them, and the message counts just the failed one.
TEST_F(RestoreRunTest, AStepThatFailsUndoesTheWholeRestore) {
    dir.Write("app/data.txt", "v2");
    dir.Write("backup/data.txt", "v1");
    dir.Write("app/added.txt", "new in 2.0");
    // The third action needs app/blocked as a folder. A file with that name stands in the way, so
    // the copy cannot be made.
    dir.Write("app/blocked", "a file where the restore wants a folder");
    // Taken after all files are in place, so it includes the newer data.txt, added.txt and the
    // blocking file.
    const TreeSnapshot before = TreeSnapshot::Of(dir.str() + "app");
    const std::string settingsBefore = TempDir::Read(settingsFile);
    SaveRestoreInfo("1.0.0.0", {{"core", "1.0"}},
                    {std::make_shared<CRestoreActionCopy>(dir.str() + "backup/data.txt",
                                                          dir.str() + "app/data.txt"),
                     std::make_shared<CRestoreActionDelete>(dir.str() + "app/added.txt"),
                     std::make_shared<CRestoreActionCopy>(dir.str() + "backup/data.txt",
                                                          dir.str() + "app/blocked/data.txt")});

    EXPECT_EQ(RunRestore(), 1) << output;
    EXPECT_TRUE(Printed("The restore failed: 1 of its changes could not be made.")) << output;
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(dir.str() + "app")))
        << "the steps that were made are undone";
    EXPECT_EQ(TempDir::Read(settingsFile), settingsBefore);
}

// The countdown is not cancelled here, so the application is closed and the restore goes on. The
// saved list of sections is empty because only the file matters in this test.
TEST_F(RestoreRunTest, ClosesTheRunningApplicationFirst) {
    dir.Write("app/data.txt", "v2");
    dir.Write("backup/data.txt", "v1");
    SaveRestoreInfo("1.0.0.0", {},
                    {std::make_shared<CRestoreActionCopy>(dir.str() + "backup/data.txt",
                                                          dir.str() + "app/data.txt")});
    FinishRunningApp running(location);
    ASSERT_TRUE(CProcessControl::IsApplicationRunning(location));
    ASSERT_EQ(RunRestore(), 0) << output;
    EXPECT_EQ(dialogs->countdowns, 1);
    EXPECT_FALSE(CProcessControl::IsApplicationRunning(location));
    EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "v1");
}

// Covers UTF-16 with a byte order mark here, while the UTF-8 form is read back in
// RestoresTheEarlierVersion. A missing or broken file gives an empty list and no error, so a
// caller cannot tell it from a file without sections.
TEST_F(RestoreRunTest, ReadsSectionsFilesInBothEncodings) {
    const std::string utf16 = dir.str() + "utf16.xml";
    dir.Write("utf16.xml", "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(
                                            "<?xml version=\"1.0\" ?><SECTIONS>\r\n"
                                            "<SECTION name=\"Core\" version=\"1.2\"/>\r\n"
                                            "</SECTIONS>\r\n"));
    EXPECT_EQ(CInstalledSections::ReadSectionsFile(utf16), (SectionVersions{{"Core", "1.2"}}));
    EXPECT_TRUE(CInstalledSections::ReadSectionsFile(dir.str() + "missing.xml").empty());
    // The text breaks off inside an attribute, so it is no well-formed XML.
    dir.Write("broken.xml", "<SECTIONS><SECTION name=");
    EXPECT_TRUE(CInstalledSections::ReadSectionsFile(dir.str() + "broken.xml").empty());
}

}  // namespace
}  // namespace kivora::test
