// FTP transfers against pyftpdlib and file-system transfers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "tests/support/LoopbackFtp.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/SuiteServer.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/FtpFileObject.h"
#include "transfer/NetworkFileObject.h"
#include "transfer/ResumeFile.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time to the same whole second, with no nanoseconds, so a stamp
// worked out from `seconds` matches the file exactly. It returns void because ASSERT_EQ needs
// that; a failure here leaves only this helper, and the calling test goes on.
void SetModified(const std::string& path, int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// `server` is used from a static method, so it belongs to the class and not to one test object.
// Its log is therefore searched by file name, and a test that counts transfers needs a name that
// no other test downloads.
class FtpTransferTest : public SuiteServer<LoopbackFtp, TransferTest> {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        internet().SetFtpCredentials(LoopbackFtp::kUser, LoopbackFtp::kPassword);
    }
    // Bytes pyftpdlib sent for downloads of `name`, in order.
    static std::vector<int64_t> Retrieved(const std::string& name) {
        // `log` and `line` must be named variables: sregex_iterator keeps iterators into the
        // string and a pointer to the regex, so temporaries would dangle during the loop.
        std::vector<int64_t> sizes;
        const std::string log = server->Log();
        // The \S* lets any folder stand before the name, and completed=\d accepts broken transfers
        // as well as finished ones. `name` goes in as pattern text, not as a literal.
        std::regex line("RETR \\S*" + name + " completed=\\d bytes=(\\d+)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line);
             it != std::sregex_iterator(); ++it) {
            sizes.push_back(std::stoll((*it)[1]));
        }
        return sizes;
    }
};

TEST_F(FtpTransferTest, DownloadsWithCredentialsAndAsksSizeAndDateWithoutTheBody) {
    const std::string bytes = PatternBytes(1500000, 5);
    const std::string file = server->AddFile("pub/app.bin", bytes);
    SetModified(file, 1700000000);
    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("pub/app.bin")), 1500000);
    EXPECT_EQ(internet().GetRemoteFileDateTime(server->Url("pub/app.bin")),
              CResumeFile::DateTimeText(1700000000));
    // No RETR line for this name means that the size and the date came from queries alone, without
    // starting a transfer.
    EXPECT_TRUE(Retrieved("app.bin").empty());

    const std::string path = (local / "app.bin").string();
    Outcome outcome = Fetch(internet().Ftp(), server->Url("pub/app.bin"), path, true);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    // 1500000 bytes lie above 1048576 and below 2621440, the class of weight 20, so the last
    // progress message of a finished download carries 20.
    EXPECT_EQ(owner->OfId(TRANSFERPROGRESS_ID).back().wParam, 20);
    // With resuming on, the .rsm file stays after a complete download and holds the source's
    // modification time.
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(1700000000));
}

TEST_F(FtpTransferTest, ResumeWithTheSameStampFetchesOnlyTheRest) {
    const std::string bytes = PatternBytes(300000, 6);
    const std::string file = server->AddFile("rest.bin", bytes);
    SetModified(file, 1700000000);
    const std::string path = (local / "rest.bin").string();
    local.Write("rest.bin", bytes.substr(0, 120000));
    // The stamp equals the modification time set on the server's file. That match is what lets the
    // 120000 bytes already here count as the start of the same file.
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::Stamp(1700000000)));

    Outcome outcome = Fetch(internet().Ftp(), server->Url("rest.bin"), path, true);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    // The server writes its log line on its own schedule, which may be after the client has
    // finished, so the test waits for the line before it compares.
    ASSERT_TRUE(WaitUntil([] { return !Retrieved("rest.bin").empty(); }, 5s));
    // 300000 - 120000 = 180000 bytes. Comparing the whole vector also shows that there was exactly
    // one transfer, not a full one followed by a second try.
    EXPECT_EQ(Retrieved("rest.bin"), std::vector<int64_t>{180000});
}

// The SIZE answer is the source's announced size; the description's size
// must agree with it, else the source fails before anything is written.
TEST_F(FtpTransferTest, TheSizeAnswerAndTheDescriptionsSizeMustAgree) {
    const std::string bytes = PatternBytes(70000, 7);
    server->AddFile("sized.bin", bytes);
    const std::string path = (local / "sized.bin").string();
    // The agreeing size must come last. All three rounds use one path, and the file that 70000
    // leaves behind would make the check for a missing file fail in a later round.
    for (int64_t described : {70001, 69999, 70000}) {
        SCOPED_TRACE(described);
        TransferLimits limits;
        limits.describedSize = described;
        Outcome outcome =
            Fetch(internet().Ftp(), server->Url("sized.bin"), path, false, 30s, limits);
        const bool agrees = described == 70000;
        EXPECT_EQ(outcome.errors, agrees ? 0u : 1u);
        EXPECT_EQ(fs::exists(path), agrees);
        // The && keeps Read away from a file that should not exist. When the sizes disagree, both
        // sides are simply false.
        EXPECT_EQ(agrees && TempDir::Read(path) == bytes, agrees);
    }
}

TEST_F(FtpTransferTest, RefusedLoginFolderOrFileFailsTheOpen) {
    server->AddFile("there.bin", "x");
    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("nofolder/there.bin")), -1);
    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("missing.bin")), -1);
    EXPECT_FALSE(
        internet().DownloadFile(server->Url("missing.bin"), (local / "m").string(), false));
    EXPECT_EQ(internet().LastOpenFailure(server->Url("missing.bin")), REASON_NOTFOUND)
        << "a user is told why";
    // This replaces the login that SetUp gave, so it comes after the checks that need a working
    // one. The file asked for next does exist, which leaves the login as the cause of the -1.
    internet().SetFtpCredentials(LoopbackFtp::kUser, "wrong");
    EXPECT_EQ(internet().GetRemoteFileSize(server->Url("there.bin")), -1);
}

class FileTransferTest : public TransferTest {
  protected:
    // Holds the sources, apart from `local`, which takes the destinations, so a copy never lands
    // on its own source.
    TempDir share;
};

TEST_F(FileTransferTest, CopiesFromAPathOrAFileUrlWithTheSourceTimes) {
    const std::string bytes = PatternBytes(2000000, 8);
    const std::string source = share.Write("dir with space/app.bin", bytes).string();
    SetModified(source, 1600000000);
    // The same file is named twice, once as a plain path with spaces and once as a URL with %20.
    // Both must reach it, so the URL form has to be decoded before the file is opened. The URL is
    // joined without a slash, which relies on str() ending in one.
    for (const std::string& location :
         {source, "file://" + share.str() + "dir%20with%20space/app.bin"}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(CInternet::KindOf(location), CInternet::Kind::kNetwork);
        EXPECT_EQ(internet().GetRemoteFileSize(location), 2000000);
        EXPECT_EQ(internet().GetRemoteFileDate(location), CResumeFile::DateText(1600000000));
        const std::string path = (local / "copy.bin").string();
        Outcome outcome = Fetch(internet().Network(), location, path);
        EXPECT_EQ(outcome.errors, 0u);
        EXPECT_EQ(outcome.steps, 1u);
        EXPECT_TRUE(TempDir::Read(path) == bytes);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The copy carries the source's modification time, not the time of copying.
        EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(owner->OfId(TRANSFERPROGRESS_ID).back().wParam, 20);
    }
    EXPECT_FALSE(internet().DownloadFile(share.str() + "none.bin", (local / "n").string(), false));
    // A file URL that names another host is refused, not read as the local path after the host.
    EXPECT_FALSE(
        internet().DownloadFile("file://otherhost/etc/hostname", (local / "n").string(), false));
}

TEST_F(FileTransferTest, ResumeContinuesAnUnchangedSourceAndRestartsAChangedOne) {
    const std::string bytes = PatternBytes(500000, 9);
    const std::string source = share.Write("src.bin", bytes).string();
    SetModified(source, 1600000000);
    const std::string path = (local / "dst.bin").string();

    // A prefix that differs from the source shows what was kept.
    std::string partial(1000, 'k');
    local.Write("dst.bin", partial);
    ASSERT_TRUE(CResumeFile::Write(path + ".rsm", CResumeFile::Stamp(1600000000)));
    Fetch(internet().Network(), source, path, true);
    // The 1000 'k' bytes survive and the copy goes on at offset 1000. The spliced result is wanted
    // here: it proves that an equal stamp alone decides to continue, without comparing contents.
    EXPECT_TRUE(TempDir::Read(path) == partial + bytes.substr(1000));

    // The destination already has the full 500000 bytes, so its length cannot show that anything
    // changed. Only the stamp, now 100 seconds later than the one in the .rsm file, forces the
    // restart that removes the 'k' bytes.
    SetModified(source, 1600000100);
    Outcome outcome = Fetch(internet().Network(), source, path, true);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    EXPECT_EQ(CResumeFile::Read(path + ".rsm"), CResumeFile::Stamp(1600000100));
}

TEST_F(FileTransferTest, AMissingSourceSaysItWasNotFound) {
    const std::string there = share.Write("there.bin", "x").string();
    EXPECT_EQ(internet().GetRemoteFileSize(share.str() + "gone.bin"), -1);
    EXPECT_EQ(internet().LastOpenFailure(share.str() + "gone.bin"), REASON_NOTFOUND);
    EXPECT_EQ(internet().GetRemoteFileSize(there), 1);
    // After an open that succeeds there is no failure to report, and the reason for that location
    // is the unknown one, not the NOTFOUND of the open before it.
    EXPECT_EQ(internet().LastOpenFailure(there), REASON_UNKNOWN) << "an open that found it";
}

TEST_F(FileTransferTest, ReadOnlyDestinationIsReplaced) {
    const std::string source = share.Write("ro.bin", "new content").string();
    const std::string path = local.Write("ro.bin", "old").string();
    // With mode 0444 an ordinary user cannot open the old file for writing, so the transfer has to
    // get past the mode to put the new content in place.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    Outcome outcome = Fetch(internet().Network(), source, path);
    EXPECT_EQ(outcome.errors, 0u);
    EXPECT_EQ(TempDir::Read(path), "new content");
}

TEST(TransferKindTest, LocationsChooseTheirObject) {
    TempDir dir;
    // The full path contains "http:" but does not begin with it, so it must still be taken as a
    // file.
    const std::string existing = dir.Write("http:x", "a file whose name looks like a URL").string();
    struct Case {
        std::string location;
        CInternet::Kind kind;
    } cases[] = {
        {"http://127.0.0.1/a", CInternet::Kind::kHttp},
        {"HTTPS://127.0.0.1/a", CInternet::Kind::kHttp},
        {"ftp://127.0.0.1/a", CInternet::Kind::kFtp},
        {"file:///tmp/a", CInternet::Kind::kNetwork},
        {"/no/such/file", CInternet::Kind::kNetwork},
        {"relative\\windows\\path.txt", CInternet::Kind::kNetwork},
        {existing, CInternet::Kind::kNetwork},
        {"gopher://127.0.0.1/a", CInternet::Kind::kNone},
        {"sftp://127.0.0.1/a", CInternet::Kind::kNone},
    };
    // The scheme is matched without regard to case, and a path needs no existing file to be
    // kNetwork. An unsupported scheme gives kNone instead of falling back to a path.
    for (const Case& c : cases) {
        EXPECT_EQ(CInternet::KindOf(c.location), c.kind) << c.location;
    }
}

// Each class includes its upper bound: 1048576 (1 MiB) still weighs 10 and one byte more weighs
// 20. The further bounds are 2.5, 5 and 10 MiB, and everything tested above them weighs 50. An
// unknown size (-1) and an empty file weigh nothing.
TEST(TransferWeightTest, SizeClassesAndProgressValues) {
    struct Case {
        int64_t size;
        int weight;
    } cases[] = {{-1, 0},       {0, 0},         {1, 10},        {1048576, 10},
                 {1048577, 20}, {2621440, 20},  {2621441, 30},  {5242880, 30},
                 {5242881, 40}, {10485760, 40}, {10485761, 50}, {int64_t{5} << 30, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(CTransferObject::TransferWeight(c.size), c.weight) << c.size;
    }
    EXPECT_EQ(CTransferObject::ProgressValue(0, 1000, 10), 0);
    // The value is the weight's share of the bytes done: 500 of 1000 at weight 10 gives 5.
    EXPECT_EQ(CTransferObject::ProgressValue(500, 1000, 10), 5);
    EXPECT_EQ(CTransferObject::ProgressValue(1000, 1000, 10), 10);
    EXPECT_EQ(CTransferObject::ProgressValue(5000, 1000, 10), 10) << "capped at the weight";
    const int64_t big = int64_t{3} << 30;  // beyond 32 bits
    // Half of 3 GiB times 50 is about 80 billion, so the product needs 64 bits as well as the
    // sizes.
    EXPECT_EQ(CTransferObject::ProgressValue(big / 2, big, 50), 25);
    // A total of 0 must give 0 and not divide by it.
    EXPECT_EQ(CTransferObject::ProgressValue(10, 0, 0), 0);
}

TEST(ResumeFileTest, StampIsLocalTimeInUtf16WithoutMark) {
    TempDir dir;
    const std::string path = (dir / "f.rsm").string();
    // tm counts years from 1900 and months from 0, so tm_mon 1 is February, here on a leap day.
    // tm_isdst -1 lets mktime find out whether summer time applies; a fixed value could shift the
    // hour.
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 23;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    const int64_t when = mktime(&tm);
    EXPECT_EQ(CResumeFile::Stamp(when), "20240229230509");
    EXPECT_EQ(CResumeFile::DateText(when), "2024-02-29");
    EXPECT_EQ(CResumeFile::DateTimeText(when), "2024-02-29/23:05:09");
    EXPECT_EQ(CResumeFile::Stamp(0), "19700101000000");
    ASSERT_TRUE(CResumeFile::Write(path, CResumeFile::Stamp(when)));
    // Fourteen digits of two bytes each, low byte first, make 28 bytes with no byte order mark and
    // no terminator. The length is given because the text contains NULs. The literal is split
    // after each \0 since a digit right behind it would be read as part of the octal escape.
    EXPECT_EQ(TempDir::Read(path), std::string("2\0"
                                               "0\0"
                                               "2\0"
                                               "4\0"
                                               "0\0"
                                               "2\0"
                                               "2\0"
                                               "9\0"
                                               "2\0"
                                               "3\0"
                                               "0\0"
                                               "5\0"
                                               "0\0"
                                               "9\0",
                                               28));
    EXPECT_EQ(CResumeFile::Read(path), "20240229230509");
    // A missing file reads as no value at all, which a caller can tell from a stamp.
    EXPECT_FALSE(CResumeFile::Read((dir / "none.rsm").string()));
}

}  // namespace
}  // namespace kivora::test
