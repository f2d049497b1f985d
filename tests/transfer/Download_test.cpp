// The download task, driven as the engine drives it, with an owner that
// records every report.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Settings.h"
#include "description/FileDigest.h"
#include "description/UpdateFile.h"
#include "platform/TextCodec.h"
#include "tests/support/CheckSigning.h"
#include "tests/support/LoopbackFtp.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackProcess.h"
#include "tests/support/LoopbackRawServer.h"
#include "tests/support/SuiteServer.h"
#include "tests/support/TestPatch.h"
#include "tests/support/TestRun.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/Download.h"
#include "transfer/HttpFileObject.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Builds an entry with one download action and leaves its hash and size unset. Tests that need
// them, or a patch, set them on actions[0] before the entry is added to the description.
CFileData DownloadFile(const std::string& name, std::vector<std::string> sources,
                       const std::string& destination, bool needsUpdate = true) {
    CFileData file;
    file.name = name;
    file.location = "%app%/" + name;
    file.needsUpdate = needsUpdate;
    FileAction action;
    action.type = FileAction::kDownload;
    action.sources = std::move(sources);
    action.destination = destination;
    file.actions.push_back(action);
    return file;
}

class DownloadTest : public SuiteServer<LoopbackNginx, TransferTest> {
  protected:
    // The description is one object for the whole process, so it is emptied before and after each
    // test. Resuming is off unless a test turns it on, which the tests that look for a kept
    // partial file do.
    void SetUp() override {
        TransferTest::SetUp();
        CUpdateFile::Instance().Clear();
        CUpdateFile::Instance().resumeDownloads = false;
    }
    void TearDown() override {
        CUpdateFile::Instance().Clear();
        TransferTest::TearDown();
    }

    // Starts the task as the engine does and waits for it to end.
    void Run(std::shared_ptr<CDownload> task, bool waitForEnd = true) {
        task->SetOwner(owner);
        // Drops the reports of an earlier run, so a test can call Run in a loop and find the
        // reports of the latest task alone.
        owner->Clear();
        ASSERT_TRUE(task->Start());
        task->Post(SETOWNER_ID);
        task->Post(COMMAND_ID, COMMAND_START);
        // Without the wait, Run returns while the task is still working, and the caller has to
        // wait for the task and flush the owner before it reads the reports.
        if (waitForEnd) {
            ASSERT_TRUE(task->Wait(60s));
            Flush();
        }
    }
    // Replaces the free-space query with a fixed answer and keeps the folder the task asked about,
    // so the disk check can be tested without depending on the real disk.
    std::shared_ptr<CDownload> Task(int64_t freeBytes) {
        return WorkerThread::Create<CDownload>(TestRun(),
                                               [this, freeBytes](const std::string& folder) {
                                                   askedFolder = folder;
                                                   return freeBytes;
                                               });
    }
    // The reports, without the test's own flush sentinels.
    std::vector<Message> Reports() const {
        std::vector<Message> reports;
        for (const Message& m : owner->Messages()) {
            if (m.id != REFRESH_ID) {
                reports.push_back(m);
            }
        }
        return reports;
    }

    std::string askedFolder;
};

TEST_F(DownloadTest, NothingToDownloadCompletesAtOnce) {
    // Neither entry leaves anything to fetch: the first has a copy action alone, and the second is
    // marked as up to date. The second one's gopher address would show up as an error if the task
    // tried to find it.
    CFileData copyOnly;
    copyOnly.name = "copy.txt";
    FileAction copy;
    copy.type = FileAction::kCopy;
    copyOnly.actions.push_back(copy);
    CUpdateFile::Instance().AddFile(copyOnly);
    CUpdateFile::Instance().AddFile(
        DownloadFile("current.bin", {"gopher://127.0.0.1/x"}, local.str() + "current.bin", false));
    Run(WorkerThread::Create<CDownload>(TestRun()));
    std::vector<Message> reports = Reports();
    // Even with no work the owner gets both progress reports at 100 before the completion, so a
    // display ends full. The file report has an empty name because no file was current.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].id, FILEPROGRESS_ID);
    EXPECT_EQ(reports[0].wParam, 100);
    EXPECT_EQ(reports[0].text, "");
    EXPECT_EQ(reports[1].id, TOTALPROGRESS_ID);
    EXPECT_EQ(reports[1].wParam, 100);
    EXPECT_EQ(reports[2].id, TASKCOMPLETE_ID);
    EXPECT_EQ(reports[2].wParam, TASK_DOWNLOAD);
}

TEST_F(DownloadTest, DownloadsEveryFileFromTheFirstMirrorThatAnswers) {
    const std::string big = PatternBytes(3 * 1024 * 1024, 21);
    const std::string small = PatternBytes(400000, 22);
    server->AddFile("mirror2/big.bin", big);
    server->AddFile("small.bin", small);
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(LoopbackProcess::FreePort()) + "/big.bin";
    // The first address has no such file on the server, the second refuses the connection, and the
    // third answers. The backslash in the name also checks that progress reports show "big.bin"
    // without its folder.
    CUpdateFile::Instance().AddFile(DownloadFile(
        "bin\\big.bin", {server->Url("mirror1/big.bin"), closed, server->Url("mirror2/big.bin")},
        local.str() + "dl/big.bin"));
    CUpdateFile::Instance().AddFile(
        DownloadFile("lib/small.bin", {server->Url("small.bin")}, local.str() + "dl/small.bin"));

    Run(WorkerThread::Create<CDownload>(TestRun()));  // the real free-space query
    EXPECT_TRUE(TempDir::Read(local / "dl/big.bin") == big);
    EXPECT_TRUE(TempDir::Read(local / "dl/small.bin") == small);

    std::vector<Message> reports = Reports();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back().id, TASKCOMPLETE_ID);
    EXPECT_EQ(reports.back().wParam, TASK_DOWNLOAD);
    int lastTotal = 0;
    int lastFile = 0;
    std::string lastName;
    int64_t lastBytes = 0;
    const int64_t allBytes = static_cast<int64_t>(big.size() + small.size());
    // Replays the reports in order and remembers the last values, because the rules are about
    // sequence. A byte report must come before the total that is worked out from it. With the big
    // file done, 3145728 of 3545728 bytes give 88 percent by integer division; counted by files it
    // would be 50.
    for (const Message& m : reports) {
        EXPECT_NE(m.id, ERROR_ID);
        if (m.id == TOTALPROGRESS_ID) {
            EXPECT_GE(m.wParam, lastTotal);
            // The total counts bytes, not files (by files the big one would
            // be half of it).
            EXPECT_EQ(m.wParam, lastBytes * 100 / allBytes);
            lastTotal = static_cast<int>(m.wParam);
        }
        if (m.id == BYTEPROGRESS_ID) {
            EXPECT_GE(m.wParam, lastBytes);
            EXPECT_EQ(m.lParam, allBytes);
            lastBytes = m.wParam;
        }
        if (m.id == FILEPROGRESS_ID) {
            EXPECT_TRUE(m.text == "big.bin" || m.text == "small.bin") << m.text;
            // The percentage may fall when the name changes, since each file starts again from its
            // own beginning. Within one file it must not go back.
            if (m.text == lastName) {
                EXPECT_GE(m.wParam, lastFile);
            }
            EXPECT_LE(m.wParam, 100);
            lastName = m.text;
            lastFile = static_cast<int>(m.wParam);
        }
    }
    EXPECT_EQ(lastTotal, 100);
    EXPECT_EQ(lastBytes, allBytes);
    // The total counts bytes: at most one report per percent, plus the final one.
    EXPECT_LE(owner->Count(TOTALPROGRESS_ID), 101u);
    // The small file was added second and is reported last, at 100, so the files are fetched in
    // the order of the description.
    EXPECT_EQ(lastName, "small.bin");
    EXPECT_EQ(lastFile, 100);
}

// A patch against the installed file stands in for the whole file, and the
// byte progress counts what is fetched: the patch alone, or the patch and
// then the whole file when the patch is not used.
TEST_F(DownloadTest, BytesFetchedCountThePatchAndTheWholeFileOnlyWhenItIsNeeded) {
    const std::string base = PatternBytes(1 << 20, 31);
    std::string target = base;
    target.replace(5000, 64, std::string(64, 'x'));
    const std::string patch = MakeTestPatch(base, target);
    // The digest works on a file, so the bytes go through a scratch file that each call
    // overwrites. The hash is returned as text and does not depend on that file afterwards.
    auto sha256 = [this](const std::string& bytes) {
        return CFileDigest::Sha256(local.Write("hashed", bytes).string());
    };
    struct Case {
        const char* what;
        std::string served;  // the patch as the server has it
        int64_t expectedTotal;
    };
    std::string corrupted = patch;
    // Flips one bit in the middle and keeps the length, so the size still agrees with the
    // announced one and the damage has to be found from the content.
    corrupted[corrupted.size() / 2] ^= 0x40;
    const int64_t patchSize = static_cast<int64_t>(patch.size());
    // The good patch costs its own size and nothing more. The corrupted one has been fetched in
    // full before it is rejected, so its bytes stay in the count and the 1048576 bytes of the
    // whole file are added to them.
    const Case cases[] = {
        {"a good patch", patch, patchSize},
        {"a corrupted patch", corrupted, patchSize + static_cast<int64_t>(target.size())},
    };
    server->AddFile("whole.bin", target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUpdateFile::Instance().Clear();
        server->AddFile("patch.bin", c.served);
        // The result of the previous row would otherwise be there already, and the content check
        // could pass without a download.
        fs::remove(local / "dl/file.bin");
        CFileData file =
            DownloadFile("file.bin", {server->Url("whole.bin")}, local.str() + "dl/file.bin");
        // The patch is applied to the file at this location, so it must hold the same bytes whose
        // hash is given as the base below.
        file.location = local.Write("installed/file.bin", base).string();
        FileAction& download = file.actions[0];
        download.sha256 = sha256(target);
        download.size = static_cast<int64_t>(target.size());
        // The values go by position: hash of the base, addresses of the patch, hash and size of
        // the patch, then hash and size of the result. The two hashes of the result and the action
        // are the same because both ways must end in the same file.
        download.deltas.push_back(DeltaSource{sha256(base),
                                              {server->Url("patch.bin")},
                                              sha256(patch),
                                              patchSize,
                                              download.sha256,
                                              download.size});
        CUpdateFile::Instance().AddFile(file);

        Run(WorkerThread::Create<CDownload>(TestRun()));
        EXPECT_TRUE(TempDir::Read(local / "dl/file.bin") == target);
        // The fetched patch lies beside the destination while it is needed and must be gone
        // afterwards, whether it was used or rejected.
        EXPECT_FALSE(fs::exists(local / "dl/file.bin.delta"));
        std::vector<Message> reports = Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().id, TASKCOMPLETE_ID);
        int64_t done = -1, total = -1;
        for (const Message& m : reports) {
            EXPECT_NE(m.id, ERROR_ID);
            // The total is not required to stay the same between reports, because falling back to
            // the whole file can raise it. The bytes done must not go back or pass the total of
            // their own report, and the last pair has to match.
            if (m.id == BYTEPROGRESS_ID) {
                EXPECT_GE(m.wParam, done);
                EXPECT_LE(m.wParam, m.lParam);
                done = m.wParam;
                total = m.lParam;
            }
        }
        EXPECT_EQ(done, c.expectedTotal);
        EXPECT_EQ(total, c.expectedTotal);
    }
}

TEST_F(DownloadTest, NoReachableSourceIsFileNotFound) {
    // This file could be downloaded and comes first in the description. That makes its absence at
    // the end meaningful: the search for sources covers all entries before the first transfer
    // starts.
    CUpdateFile::Instance().AddFile(
        DownloadFile("ok.bin", {server->Url("small-ok.bin")}, local.str() + "ok.bin"));
    server->AddFile("small-ok.bin", "fine");
    CUpdateFile::Instance().AddFile(DownloadFile(
        "data\\gone.bin", {server->Url("gone1.bin"), server->Url("gone2.bin")}, local.str() + "g"));
    Run(WorkerThread::Create<CDownload>(TestRun()));
    std::vector<Message> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, ERROR_ID);
    EXPECT_EQ(reports[0].wParam, ERROR_FILENOTFOUND);
    // This error names the file as the description does, folder and backslash included, while the
    // transfer errors in the tests below carry the bare file name.
    EXPECT_EQ(reports[0].text, "data\\gone.bin");
    // What a user can act on: the last address tried, and the server's answer there.
    EXPECT_EQ(reports[0].text2, server->Url("gone2.bin"));
    EXPECT_EQ(reports[0].lParam, 404);
    EXPECT_FALSE(fs::exists(local / "ok.bin")) << "nothing is downloaded before all are found";
}

TEST_F(DownloadTest, DiskMustHaveMoreRoomThanTheTotal) {
    server->AddFile("a.bin", PatternBytes(1000));
    server->AddFile("b.bin", PatternBytes(2345));
    CUpdateFile::Instance().AddFile(
        DownloadFile("a.bin", {server->Url("a.bin")}, local.str() + "a"));
    CUpdateFile::Instance().AddFile(
        DownloadFile("b.bin", {server->Url("b.bin")}, local.str() + "b"));
    // The files take 1000 + 2345 = 3345 bytes. Exactly that much free space is refused and one
    // byte more is enough, so the comparison is strict. A negative answer from the query counts as
    // no room.
    struct Case {
        int64_t free;
        bool room;
    } cases[] = {{3345, false}, {-1, false}, {0, false}, {3346, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        Run(Task(c.free));
        std::vector<Message> reports = Reports();
        ASSERT_FALSE(reports.empty());
        if (c.room) {
            EXPECT_EQ(reports.back().id, TASKCOMPLETE_ID);
        } else {
            // A refusal is the single report of the run, so no progress was sent before it. Its
            // lParam carries the bytes needed, not the bytes that were free.
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].id, ERROR_ID);
            EXPECT_EQ(reports[0].wParam, ERROR_NODISKSPACE);
            EXPECT_EQ(reports[0].lParam, 3345);
        }
        // The temporary folder's volume, wherever the destinations are.
        EXPECT_TRUE(fs::equivalent(askedFolder, fs::temp_directory_path())) << askedFolder;
    }
}

// The description vouches for each payload: a file whose bytes differ is the
// corrupted-file error and does not stay (a resume would build on it); with
// a signing key, a download that names no hash is not even started.
TEST_F(DownloadTest, DownloadsMustHaveTheSha256TheirActionNames) {
    const std::string bytes = PatternBytes(70000, 5);
    server->AddFile("hashed.bin", bytes);
    // The temporary folder lives until the end of the full expression, so the file is still there
    // while it is hashed.
    const std::string right = CFileDigest::Sha256(TempDir().Write("b", bytes).string());
    struct Case {
        const char* what;
        std::string sha256;
        std::string key;
        int64_t error;  // 0: completes
        // The default is what a download that was not started reports, as in the row with a key
        // and no hash. Rows whose bytes were fetched and did not match name REASON_HASH, and rows
        // that complete do not look at it.
        int64_t reason = REASON_UNKNOWN;
    } cases[] = {
        {"matching hash", right, "", 0},
        {"hash in capitals", TextCodec::ToUpper(right), "", ERROR_FILECORRUPT, REASON_HASH},
        {"other bytes' hash", std::string(64, 'a'), "", ERROR_FILECORRUPT, REASON_HASH},
        {"no hash, no key", "", "", 0},
        {"no hash under a signing key", "", CheckSigningKey().PublicBase64(), ERROR_FILECORRUPT},
        {"hash under a signing key", right, CheckSigningKey().PublicBase64(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, also where the row has no key, so that the key of the row before does
        // not carry over.
        CSettings::Instance().SetKey("UPDATEINFO", "DESCRIPTIONKEY", c.key);
        CUpdateFile::Instance().Clear();
        CUpdateFile::Instance().resumeDownloads = false;
        CFileData file =
            DownloadFile("dir/hashed.bin", {server->Url("hashed.bin")}, local.str() + "hashed.bin");
        // The parser lower-cases the attribute; a capital hash here stands
        // for one that simply differs.
        file.actions[0].sha256 = c.sha256;
        CUpdateFile::Instance().AddFile(file);
        // Both the file and its resume record are removed, so what is found after the run was made
        // by this row and no row continues an earlier one.
        fs::remove(local / "hashed.bin");
        fs::remove(local / "hashed.bin.rsm");
        Run(WorkerThread::Create<CDownload>(TestRun()));
        const std::vector<Message> reports = Reports();
        ASSERT_FALSE(reports.empty());
        if (c.error == 0) {
            EXPECT_EQ(reports.back().id, TASKCOMPLETE_ID);
            EXPECT_TRUE(TempDir::Read(local / "hashed.bin") == bytes);
        } else {
            EXPECT_EQ(reports.back().id, ERROR_ID);
            EXPECT_EQ(reports.back().wParam, c.error);
            EXPECT_EQ(reports.back().text, "hashed.bin");
            EXPECT_EQ(reports.back().lParam, c.reason);
            EXPECT_EQ(reports.back().text2, server->Url("hashed.bin"));
            EXPECT_FALSE(fs::exists(local / "hashed.bin"));
            EXPECT_FALSE(fs::exists(local / "hashed.bin.rsm"));
        }
    }
    // The settings object is shared by the whole process, and the last row leaves its key in it.
    CSettings::Instance().SetKey("UPDATEINFO", "DESCRIPTIONKEY", "");
}

TEST_F(DownloadTest, EmptyFilesGiveFullTotalProgressAtOnce) {
    // The sizes add up to 0, so a percentage cannot be had by dividing by the total. The task has
    // to treat this as finished and still create both files.
    server->AddFile("empty1.bin", "");
    server->AddFile("empty2.bin", "");
    CUpdateFile::Instance().AddFile(
        DownloadFile("empty1.bin", {server->Url("empty1.bin")}, local.str() + "e1"));
    CUpdateFile::Instance().AddFile(
        DownloadFile("empty2.bin", {server->Url("empty2.bin")}, local.str() + "e2"));
    Run(Task(1 << 20));
    std::vector<Message> reports = Reports();
    // One file report for both files, carrying the name of the last one, then the total and the
    // completion. Empty files do not get a progress report each.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].id, FILEPROGRESS_ID);
    EXPECT_EQ(reports[0].text, "empty2.bin");
    EXPECT_EQ(reports[1].id, TOTALPROGRESS_ID);
    EXPECT_EQ(reports[2].id, TASKCOMPLETE_ID);
    EXPECT_TRUE(fs::exists(local / "e1"));
    EXPECT_TRUE(fs::exists(local / "e2"));
}

TEST_F(DownloadTest, TransferErrorIsACopyErrorOfTheCurrentFile) {
    LoopbackRawServer raw;
    ASSERT_TRUE(raw.Start());
    LoopbackRawServer::Route route;
    route.body = PatternBytes(100000);
    // The server announces the file and breaks off after 5000 of its 100000 bytes, so the source
    // is found without trouble and the failure falls into the transfer.
    route.behaviour = LoopbackRawServer::Behaviour::kDrop;
    route.cutAfter = 5000;
    route.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";  // so a later run can continue it
    raw.SetRoute("/drop.bin", route);
    CUpdateFile::Instance().resumeDownloads = true;
    // Credentials in the address never reach the error's address.
    std::string address = raw.Url("/drop.bin");
    address.insert(address.find("://") + 3, "joe:s3cret@");
    CUpdateFile::Instance().AddFile(
        DownloadFile("pkg/drop.bin", {address}, local.str() + "drop.bin"));
    CUpdateFile::Instance().AddFile(
        DownloadFile("after.bin", {server->Url("after.bin")}, local.str() + "after.bin"));
    // This file could be fetched, so its absence at the end shows that the task stops at the first
    // file that fails and does not move on to the next.
    server->AddFile("after.bin", "never fetched");
    Run(Task(1 << 30));
    std::vector<Message> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().id, ERROR_ID);
    EXPECT_EQ(reports.back().wParam, ERROR_COPYFILE);
    EXPECT_EQ(reports.back().text, "drop.bin");
    EXPECT_EQ(reports.back().lParam, REASON_BROKEN);
    std::string masked = raw.Url("/drop.bin");
    // The insert changes the string and returns it, so the expected address has "***@" where the
    // user name and password stood.
    EXPECT_EQ(reports.back().text2, masked.insert(masked.find("://") + 3, "***@"));
    EXPECT_EQ(fs::file_size(local / "drop.bin"), 5000u) << "the partial file stays";
    EXPECT_TRUE(fs::exists(local / "drop.bin.rsm"));
    EXPECT_FALSE(fs::exists(local / "after.bin"));
}

TEST_F(DownloadTest, AFailedTransferGoesOnWithTheNextSource) {
    // With a limit of one second the slow source is given up quickly. ApplySettings has to follow
    // SetKey and come before the task starts, so that the transfers run with the new limit.
    CSettings::Instance().SetKey("CONNECTION", "LOWSPEEDSECONDS", "1");
    ApplySettings();
    LoopbackRawServer raw;
    ASSERT_TRUE(raw.Start());
    const std::string bytes = PatternBytes(30000);
    LoopbackRawServer::Route trickle;
    trickle.body = bytes;
    trickle.behaviour = LoopbackRawServer::Behaviour::kTrickle;
    // The cut lies at the full length, so the trickling source does not break off. It has to fail
    // by being too slow.
    trickle.cutAfter = bytes.size();
    trickle.trickleInterval = 50ms;
    raw.SetRoute("/slow.bin", trickle);
    LoopbackRawServer::Route endless;
    endless.body = bytes;
    endless.behaviour = LoopbackRawServer::Behaviour::kEndless;
    // The answer to HEAD announces 30000 bytes, while the download itself names no length and goes
    // on past them. The source therefore passes the search and is found out during the transfer.
    endless.announced = LoopbackRawServer::kNoLength;
    endless.headAnnounced = static_cast<int64_t>(bytes.size());
    raw.SetRoute("/endless.bin", endless);
    server->AddFile("mirror.bin", bytes);
    // The first two sources are both reachable and fail in different ways while sending, which
    // makes the task change its source twice for one file.
    CUpdateFile::Instance().AddFile(DownloadFile(
        "mirror.bin", {raw.Url("/slow.bin"), raw.Url("/endless.bin"), server->Url("mirror.bin")},
        local.str() + "mirror.bin"));
    LogCapture log;
    Run(Task(1 << 30));
    std::vector<Message> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().id, TASKCOMPLETE_ID);
    // A failed source is not an error to the owner as long as another is left; the log alone tells
    // of it, with the address left and the one taken next.
    EXPECT_EQ(owner->Count(ERROR_ID), 0u);
    EXPECT_TRUE(TempDir::Read(local / "mirror.bin") == bytes);
    EXPECT_TRUE(log.Contains("CDownload: mirror.bin failed at " + raw.Url("/slow.bin") +
                             ", going on with " + raw.Url("/endless.bin")));
    EXPECT_TRUE(log.Contains("CDownload: mirror.bin failed at " + raw.Url("/endless.bin") +
                             ", going on with " + server->Url("mirror.bin")));
}

// An FTP source's SIZE answer is its announced size: one that differs from
// the description's size attribute is skipped like an HTTP source whose HEAD
// does, and the next source gives the file.
TEST_F(DownloadTest, AnFtpSourceWhoseSizeDisagreesWithTheDescriptionIsSkipped) {
    LoopbackFtp ftp;
    ASSERT_TRUE(ftp.Start());
    internet().SetFtpCredentials(LoopbackFtp::kUser, LoopbackFtp::kPassword);
    const std::string bytes = PatternBytes(5000, 31);
    // The other file is 1000 bytes short of the size set on the action below, and that difference
    // is what rules it out before any transfer.
    ftp.AddFile("other.bin", PatternBytes(4000, 32));
    ftp.AddFile("same.bin", bytes);
    server->AddFile("good.bin", bytes);
    struct Case {
        const char* ftpFile;
        std::string expectedSource;
    } cases[] = {{"other.bin", server->Url("good.bin")}, {"same.bin", ftp.Url("same.bin")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftpFile);
        CUpdateFile::Instance().Clear();
        fs::remove(local / "f.bin");
        CFileData file = DownloadFile("f.bin", {ftp.Url(c.ftpFile), server->Url("good.bin")},
                                      local.str() + "f.bin");
        file.actions[0].size = 5000;
        CUpdateFile::Instance().AddFile(file);
        LogCapture log;
        Run(Task(1 << 30));
        std::vector<Message> reports = Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().id, TASKCOMPLETE_ID);
        EXPECT_TRUE(TempDir::Read(local / "f.bin") == bytes);
        // The second FTP file and the HTTP file hold the same bytes, so the content cannot tell
        // which source was used. The log line does: it must be there in the first row, where the
        // FTP source is passed over, and missing in the second.
        EXPECT_EQ(log.Contains("CDownload: " + ftp.Url("other.bin") +
                               " announces 4000 bytes where the description says 5000"),
                  c.expectedSource != ftp.Url(c.ftpFile));
    }
}

TEST_F(DownloadTest, ABodyLongerThanAnnouncedIsACopyErrorAndLeavesNoFile) {
    LoopbackRawServer raw;
    ASSERT_TRUE(raw.Start());
    // HEAD announces 1000 bytes and the body runs on without end. There is no second source here,
    // so the failure reaches the owner as an error where the mirror test above goes on.
    LoopbackRawServer::Route endless;
    endless.body = PatternBytes(1000);
    endless.behaviour = LoopbackRawServer::Behaviour::kEndless;
    endless.announced = LoopbackRawServer::kNoLength;
    endless.headAnnounced = 1000;
    raw.SetRoute("/endless.bin", endless);
    CUpdateFile::Instance().AddFile(
        DownloadFile("pkg/endless.bin", {raw.Url("/endless.bin")}, local.str() + "endless.bin"));
    Run(Task(1 << 30));
    std::vector<Message> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().id, ERROR_ID);
    EXPECT_EQ(reports.back().wParam, ERROR_COPYFILE);
    EXPECT_EQ(reports.back().text, "endless.bin");
    EXPECT_EQ(reports.back().lParam, REASON_TOOLONG);
    // Unlike a broken transfer with resuming on, whose part is kept, a body that is too long
    // leaves nothing behind.
    EXPECT_FALSE(fs::exists(local / "endless.bin"));
}

TEST_F(DownloadTest, CancelEndsTheTaskAndTheRunningTransfer) {
    server->AddFile("slowfile.bin", PatternBytes(4 * 1024 * 1024, 30));
    CUpdateFile::Instance().resumeDownloads = true;
    CUpdateFile::Instance().AddFile(DownloadFile("slowfile.bin", {server->Url("slow/slowfile.bin")},
                                                 local.str() + "slowfile.bin"));
    CHttpFileObject& http = internet().Http();
    // Taken before the task starts, so the end of this copy shows as a higher count whatever ran
    // earlier on the same object.
    const uint64_t copies = http.CopiesEnded();
    // The shift is done in 64 bits because 1 << 40 does not fit an int. The answer of 1 TiB keeps
    // the disk check out of the way.
    auto task = Task(int64_t{1} << 40);
    Run(task, false);
    // The first progress report shows that the task is past its search for sources, so the cancel
    // meets a download that has begun.
    ASSERT_TRUE(owner->WaitFor(FILEPROGRESS_ID));
    task->Post(COMMAND_ID, COMMAND_CANCEL);
    ASSERT_TRUE(task->Wait(10s));
    // The end of the task and the end of the copy are waited for separately, as the one does not
    // prove the other. The file is looked at after both, when nothing writes to it.
    ASSERT_TRUE(WaitUntil([&] { return http.CopiesEnded() > copies; }, 10s));
    Flush();
    // A cancel is neither a success nor a failure: the task ends without either report, and
    // whoever cancelled must not wait for one.
    EXPECT_EQ(owner->Count(TASKCOMPLETE_ID), 0u);
    EXPECT_EQ(owner->Count(ERROR_ID), 0u);
    // The partial file and its resume record both stay because resuming is on, so a later run can
    // pick up from there.
    EXPECT_LT(fs::file_size(local / "slowfile.bin"), 4u * 1024 * 1024);
    EXPECT_TRUE(fs::exists(local / "slowfile.bin.rsm"));
}

}  // namespace
}  // namespace kivora::test
