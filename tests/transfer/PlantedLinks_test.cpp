// Links (and a FIFO) planted where a download writes in the updater
// temporary folder are never followed: the download fails at once with the
// copy error, the link stays a link and what it points to stays unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/PathResolver.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/NetworkFileObject.h"
#include "transfer/ResumeFile.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class PlantedLinksTest : public TransferTest {
  protected:
    void SetUp() override {
        CoreResetInstances();
        CSettings::Instance().SetAppName("LinkApp");
        CSettings::Instance().SetAppVersion("1.0");
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
        TransferTest::SetUp();
        temp = CPathResolver::Instance().UpdaterTempFolder();
        source = outside.Write("source.bin", PatternBytes(20000)).string();
        outside.Write("victim.txt", "keep");
        fs::create_directories(outside / "victimdir");
    }
    void TearDown() override {
        TransferTest::TearDown();
        fs::remove_all(temp);
    }
    std::string Victim() const { return (outside / "victim.txt").string(); }

    std::string temp;
    std::string source;
    TempDir outside;
};

TEST_F(PlantedLinksTest, ADownloadNeverWritesThroughAPlantedLink) {
    struct Case {
        const char* name;
        const char* download;  // below the updater temporary folder
        const char* planted;   // where the link (or FIFO) is planted
        bool resume;
        bool fifo = false;
    } cases[] = {
        {"the file", "app.bin", "app.bin", false},
        {"the file, resuming", "app.bin", "app.bin", true},
        {"the resume file", "app.bin", "app.bin.rsm", true},
        {"a folder on the way", "sub/app.bin", "sub", false},
        {"a FIFO as the file", "app.bin", "app.bin", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string planted = temp + c.planted;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        } else {
            const bool folder = std::string(c.planted) == "sub";
            fs::create_symlink(folder ? (outside / "victimdir").string() : Victim(), planted);
        }
        Outcome outcome = Fetch(internet().Network(), source, temp + c.download, c.resume, 5s);
        EXPECT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.errors, 1u);
        EXPECT_EQ(outcome.steps, 0u) << "the copy never starts";
        EXPECT_EQ(TempDir::Read(Victim()), "keep");
        EXPECT_TRUE(fs::is_empty(outside / "victimdir"));
        EXPECT_TRUE(c.fifo ? fs::is_fifo(planted) : fs::is_symlink(planted));
        fs::remove(planted);
        fs::remove(temp + "app.bin");
    }
}

TEST_F(PlantedLinksTest, WithNothingPlantedTheDownloadIsCreatedPrivatelyBelow) {
    Outcome outcome = Fetch(internet().Network(), source, temp + "new/deeper/app.bin", true);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_EQ(TempDir::Read(temp + "new/deeper/app.bin"), TempDir::Read(source));
    EXPECT_EQ(fs::status(temp + "new").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(temp + "new/deeper/app.bin.rsm"));
}

}  // namespace
}  // namespace kivora::test
