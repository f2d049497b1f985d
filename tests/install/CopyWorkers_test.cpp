/*
 * Checks the weights used for copy progress, then runs the file and folder copy workers on real
 * files. Each worker runs on its own thread and reports by messages to a RecordingOwner, which
 * keeps them for the test to read. A test therefore waits for the worker or for its step message
 * before it looks at the files and the recorded messages. Failures are told apart by the kind
 * carried in the error message's wParam.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "install/CopyFile.h"
#include "install/CopyFolder.h"
#include "core/TransferWeight.h"
#include "platform/FileAttributes.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// The returned owner is already running, so a worker can be attached to it at once.
std::shared_ptr<RecordingOwner> StartOwner() {
    auto owner = WorkerThread::Create<RecordingOwner>();
    owner->Start();
    return owner;
}

// Runs one file copy; the owner holds what it reported.
std::shared_ptr<RecordingOwner> Copy(const std::string& from, const std::string& to,
                                     bool failIfExists) {
    auto owner = StartOwner();
    auto worker = WorkerThread::Create<CCopyFile>();
    worker->SetOwner(owner);
    worker->Start();
    worker->StartCopy(from, to, failIfExists);
    // The worker has to end before the owner is told to quit; after that nothing more can be
    // reported, and the caller reads a finished list of messages.
    EXPECT_TRUE(worker->Wait(30s)) << "the worker ends by itself after its last report";
    owner->Quit();
    owner->WaitForever();
    return owner;
}

// The upper bound of a size class belongs to that class: 1 MiB (1048576 bytes) weighs 10 and one
// byte more weighs 20, while 10 MiB still weighs 40 and one byte more weighs 50. A progress value
// is the done share of the weight, so 50 of 100 bytes at weight 10 gives 5.
TEST(TransferWeightTest, SizeClassesAndProgressValues) {
    EXPECT_EQ(TransferWeight(0), 0);
    EXPECT_EQ(TransferWeight(1048576), 10);
    EXPECT_EQ(TransferWeight(1048577), 20);
    EXPECT_EQ(TransferWeight(10485760), 40);
    EXPECT_EQ(TransferWeight(10485761), 50);
    EXPECT_EQ(TransferProgressValue(50, 100, 10), 5);
    // The product 3000000000 × 50 is 150000000000, far beyond 32 bits, so the calculation needs a
    // wider type.
    EXPECT_EQ(TransferProgressValue(3000000000LL, 3000000000LL, 50), 50)
        << "large counts do not overflow";
}

TEST(CopyFileTest, CopiesBytesTimesAndModeWithProgress) {
    TempDir dir;
    // The 17 extra bytes keep the size from being a whole number of MiB, so the copy must also
    // handle a short last piece.
    const std::string data(3 * 1024 * 1024 + 17, 'q');
    const auto src = dir.Write("src/prog", data);
    fs::permissions(src, fs::perms::owner_all | fs::perms::group_read);
    // A time two days back cannot be mistaken for the moment of copying, so the check proves that
    // the time was carried over.
    const auto old = fs::last_write_time(src) - std::chrono::hours(48);
    fs::last_write_time(src, old);
    auto owner = Copy(src.string(), (dir / "new/folder/prog").string(), false);
    EXPECT_EQ(TempDir::Read(dir / "new/folder/prog"), data);
    EXPECT_EQ(fs::last_write_time(dir / "new/folder/prog"), old);
    EXPECT_EQ(ModeOf(dir / "new/folder/prog"), 0740) << "an executable stays executable";
    auto progress = owner->Only(TRANSFERPROGRESS_ID);
    ASSERT_FALSE(progress.empty());
    // wParam holds the weight done so far and lParam the whole weight; the last report must show
    // them equal.
    EXPECT_EQ(progress.back().wParam, 30);
    EXPECT_EQ(progress.back().lParam, 30) << "weight of a 3 MiB file";
    EXPECT_EQ(owner->Only(STEP_ID).size(), 1u);
    EXPECT_TRUE(owner->Only(ERROR_ID).empty());
}

TEST(CopyFileTest, ReportsEachFailureWithItsKind) {
    TempDir dir;
    dir.Write("blocker", "a file where a folder should be");
    dir.Write("src.txt", "s");
    // In each case the error kind is expected in wParam. The second case puts a plain file where a
    // parent folder is needed, so creating the folder fails before any byte is copied.
    struct Case {
        const char* label;
        std::string from, to;
        int64_t kind;
    } cases[] = {
        {"source missing", P(dir, "nope.txt"), P(dir, "t.txt"), ERROR_FILENOTFOUND},
        {"folder cannot be made", P(dir, "src.txt"), P(dir, "blocker/sub/t.txt"), ERROR_WRITEFILE},
        {"source is a folder", dir.path().string(), P(dir, "t2.txt"), ERROR_COPYFILE},
    };
    for (const Case& c : cases) {
        auto owner = Copy(c.from, c.to, false);
        auto errors = owner->Only(ERROR_ID);
        ASSERT_EQ(errors.size(), 1u) << c.label;
        EXPECT_EQ(errors[0].wParam, c.kind) << c.label;
        EXPECT_EQ(errors[0].lParam, 0) << c.label;
        // These failures end without a step message, unlike the failed write in the full-disk
        // test, where the step still follows the error.
        EXPECT_TRUE(owner->Only(STEP_ID).empty()) << c.label;
    }
}

TEST(CopyFileTest, ExistingTargets) {
    TempDir dir;
    dir.Write("src.txt", "new");
    dir.Write("keep.txt", "old");
    auto owner = Copy(P(dir, "src.txt"), P(dir, "keep.txt"), true);
    EXPECT_EQ(TempDir::Read(dir / "keep.txt"), "old") << "fail-if-exists copies nothing";
    EXPECT_EQ(owner->Only(STEP_ID).size(), 1u) << "but the step still completes";

    dir.Write("ro.txt", "old");
    FileAttributes::Set(P(dir, "ro.txt"), FileAttributes::kReadOnly);
    owner = Copy(P(dir, "src.txt"), P(dir, "ro.txt"), false);
    EXPECT_EQ(TempDir::Read(dir / "ro.txt"), "new") << "a read-only target is replaced";
    EXPECT_TRUE(owner->Only(ERROR_ID).empty());
}

TEST(CopyFileTest, AFullDiskLeavesTheOldTargetWhole) {
    TempDir dir;
    dir.Write("big.bin", std::string(3 * 1024 * 1024, 'b'));
    dir.Write("app/big.bin", "old");
    // A file-size limit makes writes fail as a full disk does.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond the
    // limit returns an error that the worker can report.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering just the soft limit leaves the hard limit alone, so the old value can be set again.
    // At 1 MiB, the 3 MiB source fails part of the way through.
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto owner = Copy(P(dir, "big.bin"), P(dir, "app/big.bin"), false);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    auto messages = owner->Messages();
    // Progress messages are left out, so the comparison covers just the order in which the error
    // and the step arrive.
    std::vector<uint32_t> ends;
    for (const Message& m : messages) {
        if (m.id == ERROR_ID || m.id == STEP_ID)
            ends.push_back(m.id);
    }
    EXPECT_EQ(ends, (std::vector<uint32_t>{ERROR_ID, STEP_ID})) << "the copy error, then the step";
    EXPECT_EQ(owner->Only(ERROR_ID).at(0).wParam, ERROR_COPYFILE);
    EXPECT_EQ(TempDir::Read(dir / "app/big.bin"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "app"), fs::directory_iterator()), 1)
        << "no half-written file is left";
}

TEST(CopyFolderTest, CopiesTheTreeWithEmptyFoldersAndLinks) {
    TempDir dir;
    dir.Write("src/a.txt", "a");
    dir.Write("src/sub/b.txt", std::string(2000000, 'b'));
    fs::create_directories(dir / "src/empty");
    fs::create_symlink("a.txt", dir / "src/link");
    auto owner = StartOwner();
    auto worker = WorkerThread::Create<CCopyFolder>();
    worker->SetOwner(owner);
    worker->Start();
    worker->StartFolderCopy(P(dir, "src"), P(dir, "dst"), false);
    ASSERT_TRUE(worker->Wait(30s));
    ASSERT_TRUE(owner->WaitFor(STEP_ID));
    EXPECT_EQ(TempDir::Read(dir / "dst/a.txt"), "a");
    EXPECT_EQ(TempDir::Read(dir / "dst/sub/b.txt").size(), 2000000u);
    EXPECT_TRUE(fs::is_directory(dir / "dst/empty"));
    // The link text must stay the relative "a.txt"; a copy that followed the link would leave a
    // plain file here and read_symlink would throw.
    EXPECT_EQ(fs::read_symlink(dir / "dst/link"), "a.txt");
    auto progress = owner->Only(TRANSFERPROGRESS_ID);
    ASSERT_FALSE(progress.empty());
    // The two files hold 2000001 bytes together, which is above 1 MiB, and the folder's weight
    // comes to 20.
    EXPECT_EQ(progress.back().wParam, 20) << "files copied × 100 / count × weight / 100";
    EXPECT_EQ(progress.back().lParam, 20);

    // A missing source folder copies nothing and still completes.
    auto owner2 = StartOwner();
    auto worker2 = WorkerThread::Create<CCopyFolder>();
    worker2->SetOwner(owner2);
    worker2->Start();
    worker2->StartFolderCopy(P(dir, "nothing"), P(dir, "dst2"), false);
    EXPECT_TRUE(owner2->WaitFor(STEP_ID));
    EXPECT_FALSE(fs::exists(dir / "dst2"));
    owner->Quit();
    owner2->Quit();
}

}  // namespace
}  // namespace kivora::test
