// HTTP servers that misbehave: wrong lengths, bodies without end, dropped,
// stalled and trickling connections, range answers that do not fit,
// unreachable hosts. A broken connection ends with the copy error and keeps
// the partial file and its resume file where a later run can continue it; a
// body longer than announced ends with the copy error and leaves no file.
#include <gtest/gtest.h>

#include <filesystem>

#include "description/VersionCompare.h"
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
using RangeAnswer = LoopbackRawServer::RangeAnswer;
// Sent as Last-Modified. The resume tests write Stamp(1700000000) next to the partial file, so the
// two must name the same second or nothing would be continued.
constexpr const char* kStampText = "Tue, 14 Nov 2023 22:13:20 GMT";  // 1700000000

// The raw server is a plain member, so each test gets a new one with no routes and no recorded
// requests. A test describes the fault in a Route, sets it under a path and fetches that path;
// Outcome then tells whether the transfer opened, and how many errors and finished steps it
// reported.
class HttpFaultsTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        ASSERT_TRUE(server.Start());
        internet().SetServerTimeout(kTimeoutMs);
    }
    // Short, so that the stalling cases end quickly. The trickle interval and the time allowed for
    // each case are derived from it.
    static constexpr int kTimeoutMs = 700;
    LoopbackRawServer server;
    const std::string body = PatternBytes(50000, 11);
};

// A partial file stays only where a later run can continue it: the source
// tells its size and modification time, and resuming is on.
TEST_F(HttpFaultsTest, BrokenTransfersEndWithACopyErrorAndKeepOnlyAResumablePartialFile) {
    // The defaults describe a source that can be resumed, so a row names only what it takes away.
    // The last three rows each remove one of the three conditions.
    struct Case {
        const char* name;
        Behaviour behaviour;
        size_t cutAfter;
        bool stamped = true;  // Last-Modified is sent
        bool sized = true;    // Content-Length is sent (else chunks without one)
        bool resume = true;
    } cases[] = {
        {"drop", Behaviour::kDrop, 20000},
        {"stall after the headers", Behaviour::kStall, 0},
        {"stall", Behaviour::kStall, 20000},
        {"trickle", Behaviour::kTrickle, 5},
        {"drop without a modification time", Behaviour::kDrop, 20000, false},
        {"chunks without a length, dropped", Behaviour::kDrop, 20000, true, false},
        {"drop without resuming", Behaviour::kDrop, 20000, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackRawServer::Route route;
        route.body = body;
        route.behaviour = c.behaviour;
        route.cutAfter = c.cutAfter;
        // 700 / 4 = 175 ms, so the gaps between the pieces stay below the time-out and do not
        // themselves end the transfer.
        route.trickleInterval = std::chrono::milliseconds(kTimeoutMs / 4);
        if (c.stamped) {
            route.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
        }
        if (!c.sized) {
            // Both answers have to hide the length. Were only the GET answer without one, the
            // header request would still tell the size and the case would count as sized.
            route.announced = route.headAnnounced = LoopbackRawServer::kNoLength;
            route.chunked = true;
        }
        server.SetRoute("/f.bin", route);
        // Every case writes to a path of its own, so a partial file kept by one is not taken up by
        // the next.
        const std::string path = (local / c.name).string();

        auto started = std::chrono::steady_clock::now();
        Outcome outcome = Fetch(internet().Http(), server.Url("/f.bin"), path, c.resume);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.errors, 1u);
        // A transfer that breaks still reports its step once, along with the error.
        EXPECT_EQ(outcome.steps, 1u);
        if (c.stamped && c.sized && c.resume) {
            // Exactly the bytes that arrived are kept: 20000, 5, or none at all for the stall
            // after the headers, where an empty file and its .rsm stay.
            EXPECT_EQ(fs::file_size(path), c.cutAfter);
            EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(1700000000));
        } else {
            EXPECT_FALSE(fs::exists(path)) << "a partial file no run can continue goes";
            EXPECT_FALSE(fs::exists(path + ".rsm"));
        }
        // Stalling ends once no data came for the time-out (checked about every second).
        EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs * 2 + 4000));
    }
}

TEST_F(HttpFaultsTest, LongerBodyIsCutAtTheAnnouncedLength) {
    LoopbackRawServer::Route route;
    route.body = body + "trailing garbage";
    // The GET answer itself announces 50000, so the 16 bytes after that are not part of the
    // answer. They are dropped without an error, unlike in the next test, where the body runs past
    // a bound that the GET answer did not set.
    route.announced = static_cast<int64_t>(body.size());
    server.SetRoute("/long.bin", route);
    const std::string path = (local / "long.bin").string();
    Outcome outcome = Fetch(internet().Http(), server.Url("/long.bin"), path);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == body);
}

TEST_F(HttpFaultsTest, BodiesBeyondTheAnnouncedSizeOrTheLimitLeaveNoFile) {
    constexpr int64_t kNone = LoopbackRawServer::kNoLength;
    // `bound` tells which limit has to stop the body: a size known from either answer comes first,
    // and the general allowance applies only where no usable size was given.
    struct Case {
        const char* name;
        int64_t announced;      // Content-Length of the GET answer
        int64_t headAnnounced;  // Content-Length of the HEAD answer
        bool chunked;
        const char* bound;  // as the log names it
    } cases[] = {
        {"endless, only the header request gives a size", kNone, 50000, false,
         "its announced 50000"},
        // A chunked answer has no length, whatever Content-Length says.
        {"endless chunks despite a length", 50000, LoopbackRawServer::kAsGet, true,
         "the 200000 allowed"},
        {"endless, no size at all", kNone, kNone, false, "the 200000 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackRawServer::Route route;
        route.body = body;
        route.behaviour = Behaviour::kEndless;
        route.announced = c.announced;
        route.headAnnounced = c.headAnnounced;
        route.chunked = c.chunked;
        server.SetRoute("/endless.bin", route);
        const std::string path = (local / "endless.bin").string();
        // Created anew for each case and before the transfer, so it holds this case's lines and a
        // message from an earlier one cannot satisfy the check.
        LogCapture log;
        TransferLimits limits;
        // The most that is accepted from a source that gives no size. Without such a limit an
        // endless body would go on until the disk is full or the test's 30 seconds are over.
        limits.unannounced = 200000;
        Outcome outcome =
            Fetch(internet().Http(), server.Url("/endless.bin"), path, true, 30s, limits);
        EXPECT_EQ(outcome.errors, 1u);
        EXPECT_EQ(outcome.steps, 1u);
        EXPECT_FALSE(fs::exists(path)) << "the partial file is removed";
        EXPECT_FALSE(fs::exists(path + ".rsm"));
        EXPECT_TRUE(log.Contains("ERROR: " + path + " is longer than " + c.bound + " bytes"))
            << ::testing::PrintToString(log.Lines());
    }
}

TEST_F(HttpFaultsTest, ADescriptionKeepsOneByteMoreThanItMayHaveAndEnds) {
    LoopbackRawServer::Route route;
    route.body = body;
    route.behaviour = Behaviour::kEndless;
    route.announced = LoopbackRawServer::kNoLength;
    server.SetRoute("/updatefile.xml", route);
    const std::string path = (local / "updatefile.xml").string();
    TransferLimits limits;
    // This limit is no error: the transfer stops at 70001 bytes and counts as finished. The extra
    // byte lets a reader that allows 70000 tell a file that is too long from one of exactly 70000,
    // which would end by itself.
    limits.keepAtMost = 70001;
    Outcome outcome =
        Fetch(internet().Http(), server.Url("/updatefile.xml"), path, false, 30s, limits);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_EQ(fs::file_size(path), 70001u);
}

// The finished file is the same in all four cases, so the list of GET requests is what shows the
// path taken. An unusable partial answer costs a second GET without a range, while a whole file
// sent in reply to the range is used as it comes.
TEST_F(HttpFaultsTest, APartialAnswerIsAppendedOnlyWhenItContinuesThePartialFile) {
    struct Case {
        const char* name;
        RangeAnswer range;
        std::vector<std::string> gets;  // the GET requests, in order
    } cases[] = {
        {"fits", RangeAnswer::kHonour, {"GET /r.bin bytes=300-"}},
        {"starts at 0", RangeAnswer::kFromStart, {"GET /r.bin bytes=300-", "GET /r.bin"}},
        {"wrong total", RangeAnswer::kWrongTotal, {"GET /r.bin bytes=300-", "GET /r.bin"}},
        {"whole file", RangeAnswer::kIgnore, {"GET /r.bin bytes=300-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since Requests() would otherwise still list the requests of
        // the cases before.
        LoopbackRawServer fresh;
        ASSERT_TRUE(fresh.Start());
        LoopbackRawServer::Route route;
        route.body = body;
        route.lastModified = kStampText;
        route.range = c.range;
        fresh.SetRoute("/r.bin", route);
        const std::string path = (local / "r.bin").string();
        // The first 300 bytes are the server's own, so the range has to begin at offset 300 and a
        // correct continuation gives the complete body.
        local.Write("r.bin", body.substr(0, 300));
        ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::Stamp(1700000000)));
        Outcome outcome = Fetch(internet().Http(), fresh.Url("/r.bin"), path, true);
        EXPECT_EQ(outcome.errors, 0u);
        EXPECT_EQ(outcome.steps, 1u);
        EXPECT_TRUE(TempDir::Read(path) == body) << "the file is the server's, never spliced";
        std::vector<std::string> gets;
        for (const std::string& request : fresh.Requests()) {
            // Other requests, such as the header request, are left out; only the GETs carry the
            // file.
            if (request.rfind("GET ", 0) == 0) {
                gets.push_back(request);
            }
        }
        EXPECT_EQ(gets, c.gets);
    }
}

TEST_F(HttpFaultsTest, AContinuedFileThatIsNotTheServersIsRemoved) {
    LoopbackRawServer::Route route;
    route.body = body;
    route.lastModified = kStampText;
    route.range = RangeAnswer::kHonour;
    server.SetRoute("/c.bin", route);
    const std::string path = (local / "c.bin").string();
    // Stamp, range answer and total length will all fit, so the joined file has the right 50000
    // bytes in number. Only its hash can show that the first 300 are wrong.
    local.Write("c.bin", std::string(300, 'X'));  // not the server's first bytes
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::Stamp(1700000000)));
    // Written only to have the hash of the right content computed from a file; the transfer does
    // not use it.
    local.Write("whole.bin", body);
    TransferLimits limits;
    limits.resumedMd5 = GetLocalFileHash((local / "whole.bin").string());
    Outcome outcome = Fetch(internet().Http(), server.Url("/c.bin"), path, true, 30s, limits);
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_FALSE(fs::exists(path));
    // The resume file has to go together with the data. Were the bad file kept with its matching
    // stamp, every later run would continue it and fail again.
    EXPECT_FALSE(fs::exists(path + ".rsm")) << "the next run starts over";
}

TEST_F(HttpFaultsTest, ATrickleEndsWithinTheLowSpeedWindow) {
    CSettings::Instance().SetKey("CONNECTION", "LOWSPEEDSECONDS", "1");
    // The changed key is taken up here, so this has to come before the transfer starts.
    ApplySettings();
    internet().SetServerTimeout(10000);  // bytes keep coming: no data time-out
    LoopbackRawServer::Route route;
    route.body = body;
    route.behaviour = Behaviour::kTrickle;
    // The cut is set at the end of the body, so the route does not break off early and give
    // another reason for the error.
    route.cutAfter = body.size();
    route.trickleInterval = 50ms;
    server.SetRoute("/trickle.bin", route);
    const auto started = std::chrono::steady_clock::now();
    Outcome outcome =
        Fetch(internet().Http(), server.Url("/trickle.bin"), (local / "t.bin").string());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 1u);
    // One window of a second, checked about every second, on a busy machine.
    EXPECT_LT(took, 5s);
}

TEST_F(HttpFaultsTest, ShorterBodyIsACopyError) {
    LoopbackRawServer::Route route;
    // 1000 bytes come where 50000 are announced. The missing rest must count as an error, or a cut
    // file would pass for a complete one. The route sends no modification time, so the 1000 bytes
    // are not kept.
    route.body = body.substr(0, 1000);
    route.announced = static_cast<int64_t>(body.size());
    server.SetRoute("/short.bin", route);
    Outcome outcome = Fetch(internet().Http(), server.Url("/short.bin"), (local / "s").string());
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_FALSE(fs::exists(local / "s")) << "nothing can continue it: no file stays";
}

TEST_F(HttpFaultsTest, WithoutLastModifiedAResumeAlwaysStartsOver) {
    LoopbackRawServer::Route route;
    route.body = body;
    server.SetRoute("/plain.bin", route);
    const std::string path = (local / "plain.bin").string();
    local.Write("plain.bin", body.substr(0, 100));
    // The resume file and the source now both have the unknown stamp. Two unknown times say
    // nothing about whether the file changed, so their being equal must not lead to a
    // continuation.
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::kUnknownStamp));
    Outcome outcome = Fetch(internet().Http(), server.Url("/plain.bin"), path, true);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == body);
    // The unknown stamp is written again after the download, so the next run starts over too.
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), "19700101000000");
}

TEST_F(HttpFaultsTest, ServerIgnoringTheRangeStartsOver) {
    LoopbackRawServer::Route route;
    route.body = body;
    route.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
    server.SetRoute("/norange.bin", route);
    const std::string path = (local / "norange.bin").string();
    // These bytes differ from the server's, so any of them left in the result, or a body appended
    // after them, would show in the comparison.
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
    // Nothing listens on a port that was just found free, so each connection is refused at once
    // and the repeated sends take little time.
    const int closedPort = LoopbackProcess::FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/x.bin";
    EXPECT_EQ(internet().GetRemoteFileSize(url), -1);
    // Read before the Fetch below, which sends requests of its own.
    EXPECT_EQ(internet().Http().SendCount(), 5);
    Outcome outcome = Fetch(internet().Http(), url, (local / "x.bin").string());
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.errors, 1u);
    // No step is reported when no answer ever came, in contrast to a transfer that breaks off
    // midway, which reports one.
    EXPECT_EQ(outcome.steps, 0u);
}

// An answer to a header request has no body, so a route that stalls in its body can still answer
// it in full. The 50000 is the announced length, and no byte of the body is waited for.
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
