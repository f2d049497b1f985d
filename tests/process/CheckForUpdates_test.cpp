// The background check: the check-version task's answer as an exit code.
#include "process/CheckForUpdatesProcess.h"

#include <gtest/gtest.h>

#include "description/EventTable.h"
#include "description/InstalledSections.h"
#include "description/UpdateFile.h"
#include "tests/support/CheckTaskRun.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

// Runs the check as a worker thread and takes its exit code as the result. The settings and the
// three model objects are shared by the whole process, so they are cleared before and after each
// test.
class CheckForUpdatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoreResetInstances();  // the updater folder is now `updater`
        CSettings& settings = CSettings::Instance();
        settings.SetAppName("BackgroundApp");
        settings.SetAppVersion("2.0");
        settings.SetProxyType("directconnection");
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
        ClearModel();
    }
    void TearDown() override {
        ClearModel();
        CSettings::Instance().Reset();
    }
    static void ClearModel() {
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CInstalledSections::Instance().Clear();
    }
    static int Check() {
        auto check = WorkerThread::Create<CCheckForUpdatesProcess>(TestRun());
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns int.
        EXPECT_TRUE(check->Start());
        EXPECT_TRUE(check->Wait(30s)) << "the check does not end";
        return check->ExitCode();
    }

    // Declared before cwd, which is built from its path. Members are destroyed in reverse order,
    // so cwd goes before the folder it refers to.
    TempDir updater;
    CoreCurrentDir cwd{updater.path()};
};

TEST_F(CheckForUpdatesTest, TheExitCodeSaysWhetherANewVersionExists) {
    // The names are capitalised here but lower case in the sections files below, so they must be
    // matched without regard to case.
    const std::string sections =
        "<SECTIONS><SECTION name=\"Core\" version=\"1.0\"/><SECTION name=\"Docs\" "
        "version=\"1.1\"/></SECTIONS>";
    // Expected codes are 1 for something new, 2 for nothing new and -1 for a failed check. The
    // application is at 2.0, so 2.1 gives 1. With an equal 2.0 the sections decide: docs 1.1
    // against an installed 1.0 gives 1, against 1.1 it gives 2.
    struct Case {
        const char* what;
        std::string location;  // empty: a description with `version` on disk
        std::string version;
        std::string sectionsFile;  // the installed sections file, or none
        int exitCode;
    } cases[] = {
        {"newer version", "", "2.1", "", 1},
        {"equal version", "", "2.0", "", 2},
        {"equal version, a section newer than the sections file", "", "2.0",
         "<?xml version=\"1.0\" ?><SECTIONS>\r\n<SECTION name=\"core\" version=\"1.0\"/>\r\n"
         "<SECTION name=\"docs\" version=\"1.0\"/>\r\n</SECTIONS>\r\n",
         1},
        {"equal version, sections as installed", "", "2.0",
         "<?xml version=\"1.0\" ?><SECTIONS>\r\n<SECTION name=\"core\" version=\"1.0\"/>\r\n"
         "<SECTION name=\"docs\" version=\"1.1\"/>\r\n</SECTIONS>\r\n",
         2},
        {"unreachable server",
         "http://127.0.0.1:" + std::to_string(CheckClosedPort()) + "/UpdateInfo.xml", "", "", -1},
        {"corrupt description", updater.Write("bad.xml", "not xml at all").string(), "", "", -1},
    };
    for (const Case& c : cases) {
        ClearModel();
        std::string location = c.location;
        if (location.empty()) {
            // Without a sections file the description lists no sections either, so the version
            // alone decides.
            const std::string body = c.sectionsFile.empty() ? "" : sections;
            location = updater.Write("UpdateInfo.xml", CheckDescription(c.version, body)).string();
        }
        // Drops the file of the previous case, which would otherwise count as installed sections
        // for this one.
        std::filesystem::remove(updater / "sections_BackgroundApp.xml");
        if (!c.sectionsFile.empty()) {
            updater.Write("sections_BackgroundApp.xml", c.sectionsFile);
        }
        CSettings::Instance().SetUpdateUrl(location);
        EXPECT_EQ(Check(), c.exitCode) << c.what;
    }
}

}  // namespace
}  // namespace kivora::test
