// What the check counts for the update to fetch: the bytes the download task
// would fetch, by the same rules, and which installed files it reads.
#include "transfer/FetchEstimate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "description/FileDigest.h"
#include "description/UpdateFile.h"
#include "tests/support/TempDir.h"
#include "transfer/DeltaChoice.h"

namespace kivora::test {
namespace {

constexpr const char* kNew = "5e1f";  // the new file's SHA-256, as the description names it

FileAction Download(int64_t size, std::vector<DeltaSource> deltas = {}) {
    FileAction action;
    action.sources = {"http://127.0.0.1/whole"};
    action.size = size;
    action.sha256 = kNew;
    action.deltas = std::move(deltas);
    return action;
}

DeltaSource Patch(const std::string& base, int64_t size, int64_t resultSize = 1000) {
    return DeltaSource{base, {"http://127.0.0.1/patch"}, "ab12", size, kNew, resultSize};
}

CFileData File(const std::string& location, std::vector<FileAction> actions,
               const std::string& section = {}) {
    CFileData file;
    file.name = file.location = location;
    file.section = section;
    file.actions = std::move(actions);
    return file;
}

TEST(FetchEstimateTest, CountsWhatTheDownloadTaskFetches) {
    CUpdateFile model;
    for (const auto& [name, chosen] : {std::pair{"docs", false}, std::pair{"core", true}}) {
        CSectionData section;
        section.name = name;
        section.selected = chosen;
        model.AddSection(section);
    }
    // The installed file is the base of the second patch offered.
    model.AddFile(File("/app/bin", {Download(1000, {Patch("old0", 40), Patch("old1", 50)})}));
    // The user changed it: no patch fits, the whole file comes.
    model.AddFile(File("/app/mine", {Download(700, {Patch("old1", 30, 700)})}));
    // A patch that makes other bytes than the download is not this file's.
    model.AddFile(File("/app/odd", {Download(1000, {Patch("old1", 20, 999)})}));
    model.AddFile(File("/app/lib", {Download(300)}, "core"));
    model.AddFile(File("/app/manual", {Download(5000)}, "docs"));  // not chosen
    CFileData unchanged = File("/app/same", {Download(9000)});
    unchanged.needsUpdate = false;
    model.AddFile(unchanged);
    FileAction remove;
    remove.type = FileAction::kDelete;
    model.AddFile(File("/app/gone", {remove}));

    std::map<std::string, int> reads;
    const FetchSize fetch = FetchEstimate::Of(model, [&reads](const std::string& location) {
        ++reads[location];
        return InstalledHash{location, location == "/app/mine" ? "edited" : "old1", {}};
    });
    EXPECT_TRUE(fetch.known);
    EXPECT_EQ(fetch.downloads, 4);
    EXPECT_EQ(fetch.patches, 1);
    EXPECT_EQ(fetch.patchBytes, 50);
    EXPECT_EQ(fetch.bytes, 50 + 700 + 1000 + 300);
    EXPECT_EQ(fetch.unsized, 0);
    // Only files a patch is offered for are read, each once.
    EXPECT_EQ(reads,
              (std::map<std::string, int>{{"/app/bin", 1}, {"/app/mine", 1}, {"/app/odd", 1}}));
}

TEST(FetchEstimateTest, ADownloadWithoutASizeLeavesTheCountALowerBound) {
    CUpdateFile model;
    model.AddFile(File("/app/a", {Download(-1)}));
    // A patch that fits still has its size.
    model.AddFile(File("/app/b", {Download(-1, {Patch("old", 40, -1)})}));
    const FetchSize fetch = FetchEstimate::Of(model, [](const std::string& location) {
        return InstalledHash{location, "old", {}};
    });
    EXPECT_EQ(fetch.downloads, 2);
    EXPECT_EQ(fetch.unsized, 1);
    EXPECT_EQ(fetch.bytes, 40);
    EXPECT_EQ(FetchEstimate::Summary(fetch),
              "40 bytes to fetch in 2 downloads, 1 of them patches (40 bytes), and 1 downloads of "
              "unknown size");
}

// The installed files are hashed for real: a regular file is the base, a
// link to it or a missing file is not.
TEST(FetchEstimateTest, OnlyARegularInstalledFileIsABase) {
    TempDir dir;
    const std::string installed = dir.Write("installed", "release one bytes").string();
    const std::string base = CFileDigest::Sha256(installed);
    std::filesystem::create_symlink(installed, dir.path() / "link");
    struct Case {
        std::string location;
        int patches;
    } cases[] = {
        {installed, 1},
        {(dir.path() / "link").string(), 0},
        {(dir.path() / "missing").string(), 0},
    };
    for (const Case& c : cases) {
        CUpdateFile model;
        model.AddFile(File(c.location, {Download(1000, {Patch(base, 40)})}));
        const FetchSize fetch = FetchEstimate::Of(model);
        EXPECT_EQ(fetch.patches, c.patches) << c.location;
        EXPECT_EQ(fetch.bytes, c.patches == 1 ? 40 : 1000) << c.location;
    }
}

// The download takes up the check's hash while the file is unchanged, and
// reads the file again once it has changed, even to the same size.
TEST(FetchEstimateTest, TheCheckHashIsTakenUpOnlyWhileTheFileIsUnchanged) {
    TempDir dir;
    const std::string installed = dir.Write("installed", "release one bytes").string();
    std::string reason;
    std::optional<InstalledHash> checked = DeltaChoice::InstalledSha256(installed, reason);
    ASSERT_TRUE(checked) << reason;
    EXPECT_EQ(checked->sha256, CFileDigest::Sha256(installed));
    checked->sha256 = "taken from the check";
    const std::vector<InstalledHash> known{*checked};
    EXPECT_EQ(DeltaChoice::InstalledSha256(installed, reason, known)->sha256,
              "taken from the check");

    // The file system's clock may not have moved between the two writes:
    // the time is set apart as any later edit would.
    const auto before = std::filesystem::last_write_time(installed);
    dir.Write("installed", "release One bytes");
    std::filesystem::last_write_time(installed, before + std::chrono::seconds(1));
    EXPECT_EQ(DeltaChoice::InstalledSha256(installed, reason, known)->sha256,
              CFileDigest::Sha256(installed));
}

}  // namespace
}  // namespace kivora::test
