// HTTP servers that misbehave: wrong lengths, dropped, stalled and trickling
// connections, unreachable hosts. Every case ends within the server time-out
// with the copy error, keeping the partial file and its resume file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/LoopbackRawServer.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/HttpFileObject.h"
#include "transfer/ResumeFile.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;
using Behaviour = LoopbackRawServer::Behaviour;

class HttpFaultsTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        ASSERT_TRUE(server.Start());
        internet().SetServerTimeout(kTimeoutMs);
    }
    static constexpr int kTimeoutMs = 700;
    LoopbackRawServer server;
    const std::string body = PatternBytes(50000, 11);
};

TEST_F(HttpFaultsTest, BrokenTransfersEndWithACopyErrorAndKeepThePartialFile) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        size_t cutAfter;
    } cases[] = {
        {"drop", Behaviour::kDrop, 20000},
        {"stall after the headers", Behaviour::kStall, 0},
        {"stall", Behaviour::kStall, 20000},
        {"trickle", Behaviour::kTrickle, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackRawServer::Route route;
        route.body = body;
        route.behaviour = c.behaviour;
        route.cutAfter = c.cutAfter;
        route.trickleInterval = std::chrono::milliseconds(kTimeoutMs / 4);
        route.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
        server.SetRoute("/f.bin", route);
        const std::string path = (local / c.name).string();

        auto started = std::chrono::steady_clock::now();
        Outcome outcome = Fetch(internet().Http(), server.Url("/f.bin"), path, true);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.errors, 1u);
        EXPECT_EQ(outcome.steps, 1u);
        EXPECT_EQ(fs::file_size(path), c.cutAfter);
        EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(1700000000));
        // Stalling ends once no data came for the time-out (checked about every second).
        EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs * 2 + 4000));
    }
}

TEST_F(HttpFaultsTest, LongerBodyIsCutAtTheAnnouncedLength) {
    LoopbackRawServer::Route route;
    route.body = body + "trailing garbage";
    route.announced = static_cast<int64_t>(body.size());
    server.SetRoute("/long.bin", route);
    const std::string path = (local / "long.bin").string();
    Outcome outcome = Fetch(internet().Http(), server.Url("/long.bin"), path);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == body);
}

TEST_F(HttpFaultsTest, ShorterBodyIsACopyError) {
    LoopbackRawServer::Route route;
    route.body = body.substr(0, 1000);
    route.announced = static_cast<int64_t>(body.size());
    server.SetRoute("/short.bin", route);
    Outcome outcome = Fetch(internet().Http(), server.Url("/short.bin"), (local / "s").string());
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 1u);
}

TEST_F(HttpFaultsTest, WithoutLastModifiedAResumeAlwaysStartsOver) {
    LoopbackRawServer::Route route;
    route.body = body;
    server.SetRoute("/plain.bin", route);
    const std::string path = (local / "plain.bin").string();
    local.Write("plain.bin", body.substr(0, 100));
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::kUnknownStamp));
    Outcome outcome = Fetch(internet().Http(), server.Url("/plain.bin"), path, true);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == body);
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), "19700101000000");
}

TEST_F(HttpFaultsTest, ServerIgnoringTheRangeStartsOver) {
    LoopbackRawServer::Route route;
    route.body = body;
    route.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
    server.SetRoute("/norange.bin", route);
    const std::string path = (local / "norange.bin").string();
    local.Write("norange.bin", std::string(700, 'p'));
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::Stamp(1700000000)));
    Outcome outcome = Fetch(internet().Http(), server.Url("/norange.bin"), path, true);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == body)
        << "a 200 to a range request replaces the partial file";
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(1700000000));
}

TEST_F(HttpFaultsTest, UnreachableServerIsSentFiveTimesThenFails) {
    const int closedPort = LoopbackProcess::FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/x.bin";
    EXPECT_EQ(internet().GetRemoteFileSize(url), -1);
    EXPECT_EQ(internet().Http().SendCount(), 5);
    Outcome outcome = Fetch(internet().Http(), url, (local / "x.bin").string());
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 0u);
}

TEST_F(HttpFaultsTest, HeaderRequestOfAStalledServerEndsAfterTheTimeOut) {
    LoopbackRawServer::Route route;
    route.body = body;
    route.behaviour = Behaviour::kStall;
    server.SetRoute("/stall.bin", route);
    auto started = std::chrono::steady_clock::now();
    // The headers come, so the size is known; only the body would stall.
    EXPECT_EQ(internet().GetRemoteFileSize(server.Url("/stall.bin")), 50000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kivora::test
