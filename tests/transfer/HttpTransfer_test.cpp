// HTTP and HTTPS transfers against nginx on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "tests/support/LoopbackNginx.h"
#include "tests/support/SuiteServer.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/HttpFileObject.h"
#include "transfer/ResumeFile.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class HttpTransferTest : public SuiteServer<LoopbackNginx, TransferTest> {
  protected:
    CHttpFileObject& http() { return internet().Http(); }
    std::string LocalPath(const std::string& name) const { return (local / name).string(); }

    // The access-log lines of GET requests for `uri`.
    static std::vector<std::string> Gets(const std::string& uri) {
        std::vector<std::string> found;
        for (const std::string& line : server->AccessLog()) {
            if (line.rfind("GET " + uri + " ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
};

TEST_F(HttpTransferTest, DownloadsOverHttpAndTrustedHttps) {
    const std::string bytes = PatternBytes(3 * 1024 * 1024 + 17);
    server->AddFile("dir/app.bin", bytes);
    setenv("CURL_CA_BUNDLE", server->CaFile().c_str(), 1);
    LogCapture log;
    for (const std::string& url : {server->Url("dir/app.bin"), server->HttpsUrl("dir/app.bin")}) {
        SCOPED_TRACE(url);
        const std::string path = LocalPath("sub/folder/app.bin");
        Outcome outcome = Fetch(http(), url, path);
        ASSERT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.errors, 0u);
        EXPECT_EQ(outcome.steps, 1u);
        EXPECT_EQ(TempDir::Read(path), bytes);
        EXPECT_FALSE(fs::exists(path + ".rsm")) << "no resume file without the resume flag";

        // Weight 30 (up to 5 MiB); values rise to the weight, one message per change.
        std::vector<Message> progress = owner->OfId(TRANSFERPROGRESS_ID);
        ASSERT_FALSE(progress.empty());
        for (size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].lParam, 30);
            if (i > 0) {
                EXPECT_GT(progress[i].wParam, progress[i - 1].wParam);
            }
        }
        EXPECT_EQ(progress.back().wParam, 30);
        EXPECT_EQ(owner->Messages().back().id, REFRESH_ID);
        EXPECT_EQ(owner->Messages()[owner->Messages().size() - 2].id, STEP_ID);
    }
    EXPECT_TRUE(log.Contains("CInternet::DownloadFile -> app.bin"));
    EXPECT_TRUE(log.Contains("PROXY_INFO: connection type => 1"));
}

TEST_F(HttpTransferTest, UntrustedCertificateIsRefused) {
    server->AddFile("secure.bin", "secret bytes");
    // The system bundle does not know the test CA.
    EXPECT_EQ(internet().GetRemoteFileSize(server->HttpsUrl("secure.bin")), -1);
    EXPECT_EQ(http().SendCount(), 1) << "certificate errors end the send loop";
    Outcome outcome = Fetch(http(), server->HttpsUrl("secure.bin"), LocalPath("secure.bin"));
    EXPECT_TRUE(outcome.opened) << "the open succeeds whatever the send loop met";
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 0u) << "no copy started, so no STEP_ID";
    EXPECT_EQ(TempDir::Read(LocalPath("secure.bin")), "");
}

TEST_F(HttpTransferTest, SizeAndDateComeFromHeaderRequests) {
    const std::string file = server->AddFile("dated.bin", PatternBytes(5000));
    const int64_t mtime = 1700000000;  // 2023-11-14 22:13:20 UTC
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("dated.bin")), 5000);
    EXPECT_EQ(internet().GetRemoteFileDate(server->Url("dated.bin")), CResumeFile::DateText(mtime));
    EXPECT_EQ(internet().GetRemoteFileDateTime(server->Url("dated.bin")),
              CResumeFile::DateTimeText(mtime));
    EXPECT_TRUE(Gets("/dated.bin").empty()) << "never the body";
    EXPECT_EQ(internet().GetRemoteFileDate(server->Url("missing.bin")), "1970-01-01");
    EXPECT_EQ(internet().GetRemoteFileDateTime(server->Url("missing.bin")), "1970-01-01/00:00:00");
}

TEST_F(HttpTransferTest, ErrorAnswersFailWithoutStep) {
    struct Case {
        const char* uri;
        int64_t expectedSends;
    } cases[] = {{"missing.bin", 1}, {"error500", 1}, {"loop", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(internet().GetRemoteFileSize(server->Url(c.uri)), -1);
        EXPECT_EQ(http().SendCount(), c.expectedSends);
        Outcome outcome = Fetch(http(), server->Url(c.uri), LocalPath("out.bin"));
        EXPECT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.errors, 1u);
        EXPECT_EQ(outcome.steps, 0u);
    }
    EXPECT_EQ(internet().GetRemoteFileSize("gopher://127.0.0.1/x"), -1);
    EXPECT_FALSE(internet().DownloadFile("gopher://127.0.0.1/x", LocalPath("g"), false));
}

TEST_F(HttpTransferTest, BasicAuthUsesTheHttpCredentials) {
    server->AddFile("auth/private.bin", "members only");
    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("auth/private.bin")), -1);
    internet().SetHttpCredentials(LoopbackNginx::kAuthUser, "wrong");
    EXPECT_EQ(Fetch(http(), server->Url("auth/private.bin"), LocalPath("p.bin")).errors, 1u);
    internet().SetHttpCredentials(LoopbackNginx::kAuthUser, LoopbackNginx::kAuthPassword);
    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("auth/private.bin")), 12);
    Outcome outcome = Fetch(http(), server->Url("auth/private.bin"), LocalPath("p.bin"));
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_EQ(TempDir::Read(LocalPath("p.bin")), "members only");
}

// Cancel a slow download half-way, then resume it: only the rest is fetched.
TEST_F(HttpTransferTest, CancelledDownloadResumesWithTheRestOnly) {
    const std::string bytes = PatternBytes(2 * 1024 * 1024);
    const std::string file = server->AddFile("big.bin", bytes);
    const std::string path = LocalPath("big.bin");

    owner->Clear();
    const uint64_t before = http().CopiesEnded();
    ASSERT_TRUE(internet().DownloadFile(server->Url("slow/big.bin"), path, true));
    ASSERT_TRUE(owner->WaitFor(TRANSFERPROGRESS_ID));
    internet().CancelTransfer();
    ASSERT_TRUE(WaitUntil([&] { return http().CopiesEnded() > before; }));
    Flush();
    EXPECT_EQ(owner->Count(STEP_ID), 1u) << "a cancelled copy still ends with STEP_ID";
    EXPECT_EQ(owner->Count(ERROR_ID), 0u);
    const int64_t partial = static_cast<int64_t>(fs::file_size(path));
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, static_cast<int64_t>(bytes.size()));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(info.st_mtim.tv_sec));
    EXPECT_EQ(fs::file_size(path + ".rsm"), 28u);

    Outcome outcome = Fetch(http(), server->Url("big.bin"), path, true);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    std::vector<std::string> gets = Gets("/big.bin");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0], "GET /big.bin 206 " + std::to_string(bytes.size() - partial) +
                           " bytes=" + std::to_string(partial) + "-");
    // The progress of the resumed copy starts where the partial file ended.
    EXPECT_GE(owner->OfId(TRANSFERPROGRESS_ID).size(), 1u);
    EXPECT_LE(owner->OfId(TRANSFERPROGRESS_ID).size(), 30u);
}

TEST_F(HttpTransferTest, ChangedSourceStartsOverAndRewritesTheResumeFile) {
    const std::string bytes = PatternBytes(100000, 7);
    const std::string file = server->AddFile("changed.bin", bytes);
    const std::string path = LocalPath("changed.bin");
    std::ofstream(path, std::ios::binary) << "stale partial content";
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", "20200101000000"));

    Outcome outcome = Fetch(http(), server->Url("changed.bin"), path, true);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(info.st_mtim.tv_sec));
    EXPECT_EQ(Gets("/changed.bin").back(), "GET /changed.bin 200 100000 -");
}

TEST_F(HttpTransferTest, ResumeOfACompleteFileFetchesNothing) {
    const std::string bytes = PatternBytes(4096, 3);
    const std::string file = server->AddFile("done.bin", bytes);
    const std::string path = LocalPath("done.bin");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    local.Write("done.bin", bytes);
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::Stamp(info.st_mtim.tv_sec)));

    Outcome outcome = Fetch(http(), server->Url("done.bin"), path, true);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_EQ(outcome.progress, 0u);
    EXPECT_TRUE(Gets("/done.bin").empty());
    EXPECT_TRUE(TempDir::Read(path) == bytes);
}

TEST_F(HttpTransferTest, EmptyFileHasWeightZeroAndNoProgress) {
    server->AddFile("empty.bin", "");
    Outcome outcome = Fetch(http(), server->Url("empty.bin"), LocalPath("empty.bin"));
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_EQ(outcome.progress, 0u);
    EXPECT_TRUE(fs::exists(LocalPath("empty.bin")));
}

TEST_F(HttpTransferTest, FullDiskReportsACopyErrorThenStep) {
    server->AddFile("full.bin", PatternBytes(300000));
    // A file-size limit makes writes fail as on a full disk (EFBIG instead of
    // the signal, which is ignored meanwhile).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    const rlimit small{100000, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Outcome outcome = Fetch(http(), server->Url("full.bin"), LocalPath("full.bin"));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 1u);
}

TEST_F(HttpTransferTest, OnlyARegularFileIsWritten) {
    server->AddFile("dev.bin", PatternBytes(1000));
    // A device (or a FIFO) where the download goes is refused before the copy.
    Outcome outcome = Fetch(http(), server->Url("dev.bin"), "/dev/null");
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 0u);
}

TEST_F(HttpTransferTest, UnwritableDestinationIsACopyError) {
    server->AddFile("x.bin", "x");
    local.Write("blocker", "a file where a folder should be");
    // Preparing the local file fails, so no copy is queued.
    owner->Clear();
    EXPECT_TRUE(internet().DownloadFile(server->Url("x.bin"), LocalPath("blocker/x.bin"), true));
    EXPECT_TRUE(owner->WaitFor(ERROR_ID));
    EXPECT_EQ(owner->OfId(ERROR_ID)[0].wParam, ERROR_COPYFILE);
}

}  // namespace
}  // namespace kivora::test
