/*
 * Exercises the File class against a real file system: opening, whole-file reads, atomic
 * replacement, private folders, and operations on descriptors and relative to an open folder. Most
 * tests walk a table of cases that set up links, modes or odd file types, call one function, and
 * then compare its result and File::LastError with the state on disk. That state is read through
 * std::filesystem or TempDir where possible, so an error in File does not hide itself.
 */
#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// symlink_status looks at the name itself, so a link does not report its target's mode. The mask
// also keeps the set-id and sticky bits, and a stray one would fail the comparison.
unsigned ModeOf(const fs::path& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
}

size_t EntryCount(const fs::path& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Runs `body` with files limited to `bytes`, so a longer write fails with
// EFBIG (the signal that would end the process is ignored meanwhile).
template <class Body>
void WithFileSizeLimit(rlim_t bytes, Body body) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Just the soft limit is lowered. The hard limit stays, which lets an unprivileged process
    // raise the soft one again afterwards.
    small.rlim_cur = bytes;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
}

TEST(FileTest, OpeningNeverFollowsALinkUnlessAsked) {
    TempDir dir;
    dir.Write("victim", "keep");
    const std::string link = (dir / "link").string();
    fs::create_symlink(dir / "victim", link);
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        const char* what;
        std::string path;
        uint32_t flags;
        bool opens;
        FileError::Kind error;
    } cases[] = {
        {"read through a link", link, File::kRead, false, FileError::kIsLink},
        {"read, links followed", link, File::kRead | File::kFollowLinks, true, FileError::kNone},
        {"truncate through a link", link, File::kWrite | File::kCreate | File::kTruncate, false,
         FileError::kIsLink},
        {"append through a link", link, File::kWrite | File::kAppend, false, FileError::kIsLink},
        {"exclusive at a link", link, File::kWrite | File::kCreate | File::kExclusive, false,
         FileError::kExists},
        {"exclusive at a dangling link", (dir / "dangling").string(),
         File::kWrite | File::kCreate | File::kExclusive, false, FileError::kExists},
        {"folder flag on a file", (dir / "victim").string(), File::kRead | File::kFolder, false,
         FileError::kNotFolder},
        {"missing file", (dir / "missing").string(), File::kRead, false, FileError::kNotFound},
    };
    for (const Case& c : cases) {
        errno = 0;
        File file = File::Open(c.path, c.flags);
        EXPECT_EQ(file.IsOpen(), c.opens) << c.what;
        // The error column counts for refused opens alone; a successful one is not asked for its
        // error.
        if (!c.opens) {
            EXPECT_EQ(File::LastError().kind, c.error) << c.what;
            EXPECT_FALSE(File::LastError().Text().empty()) << c.what;
        }
    }
    // The truncating case would have emptied this file, had it gone through the link.
    EXPECT_EQ(TempDir::Read(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing was created behind the dangling link";
}

TEST(FileTest, ReplaceAtomicallyWritesWholeOrNotAtAll) {
    TempDir dir;
    const fs::path target = dir / "state.bin";
    const std::string path = target.string();
    const std::string bytes("new\0bytes", 9);
    // Each case prepares an empty folder through `before`, and `mode` goes to ReplaceAtomically as
    // it stands, either permission bits or kKeepMode.
    struct Case {
        const char* what;
        std::function<void()> before;
        int mode;
        unsigned expectedMode;
    } cases[] = {
        {"a new file with its mode", [] {}, 0640, 0640},
        {"an old file keeps its mode",
         [&] {
             dir.Write("state.bin", "old");
             // 0604 is an unusual mode, so it can hardly come from a default and must have been
             // taken from the old file.
             fs::permissions(target, static_cast<fs::perms>(0604));
         },
         File::kKeepMode, 0604},
        {"a link at the target is replaced, not followed",
         [&] {
             dir.Write("victim", "keep");
             fs::create_symlink(dir / "victim", target);
         },
         0600, 0600},
        {"links planted at the temporary names are not followed",
         [&] {
             dir.Write("victim", "keep");
             // With attempts 0 and 1 occupied, the write has to move on to a further name and
             // leave both links where they are.
             for (unsigned attempt : {0u, 1u}) {
                 fs::create_symlink(dir / "victim", File::TemporaryName(path, attempt));
             }
         },
         0600, 0600},
    };
    for (const Case& c : cases) {
        // Deletes the folder itself with its contents, so it has to be made again before the case
        // can plant anything.
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        c.before();
        // The entry count expected after the write: a missing target adds one. The planted-names
        // case gives victim + 2 links + 1 = 4; the link at the target counts as existing because
        // exists() follows it to victim, so that case stays at 2.
        const size_t entriesBefore = EntryCount(dir.path()) + (fs::exists(target) ? 0 : 1);
        ASSERT_TRUE(File::ReplaceAtomically(path, bytes, c.mode)) << c.what;
        EXPECT_FALSE(fs::is_symlink(target)) << c.what;
        EXPECT_EQ(TempDir::Read(target), bytes) << c.what;
        EXPECT_EQ(ModeOf(target), c.expectedMode) << c.what;
        EXPECT_EQ(EntryCount(dir.path()), entriesBefore) << c.what << ": no temporary file left";
        if (fs::exists(dir / "victim")) {
            EXPECT_EQ(TempDir::Read(dir / "victim"), "keep") << c.what;
        }
    }
}

TEST(FileTest, AFailedReplaceKeepsTheOldFile) {
    TempDir dir;
    const fs::path target = dir.Write("state.bin", "old content");
    fs::permissions(target, static_cast<fs::perms>(0640));
    bool replaced = true;
    FileError error;
    // 100000 bytes do not fit under the 4096-byte limit, so the write fails with the temporary
    // file already begun.
    WithFileSizeLimit(4096, [&] {
        replaced = File::ReplaceAtomically(target.string(), std::string(100000, 'x'));
        // Copied inside the body, before the calls that restore the limit and the signal can
        // disturb the error.
        error = File::LastError();
    });
    EXPECT_FALSE(replaced);
    // EFBIG is reported as the same kind as a full disk.
    EXPECT_EQ(error.kind, FileError::kNoSpace) << error.Text();
    EXPECT_EQ(TempDir::Read(target), "old content");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(EntryCount(dir.path()), 1u) << "the temporary file is removed";

    // Here the folder is absent, so not even a temporary file can be made.
    EXPECT_FALSE(File::ReplaceAtomically((dir / "missing/state.bin").string(), "x"));
    EXPECT_EQ(File::LastError().kind, FileError::kNotFound);
}

TEST(FileTest, ReadsWholeRegularFilesOnly) {
    TempDir dir;
    const std::string bytes(200000, 'b');
    dir.Write("file", bytes);
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The limit is inclusive: 200000 bytes pass with a limit of 200000, while 199999 refuses the
    // file as a whole instead of returning a shortened text. Flags of 0 leave links unfollowed.
    struct Case {
        const char* name;
        uint32_t flags;
        uint64_t limit;
        bool reads;
    } cases[] = {
        {"file", 0, File::kNoLimit, true},
        {"file", 0, bytes.size(), true},
        {"file", 0, bytes.size() - 1, false},
        {"link", 0, File::kNoLimit, false},
        {"link", File::kFollowLinks, File::kNoLimit, true},
        {"folder", File::kFollowLinks, File::kNoLimit, false},
        {"fifo", File::kFollowLinks, File::kNoLimit, false},  // and does not wait for a writer
        {"missing", File::kFollowLinks, File::kNoLimit, false},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> read =
            File::ReadWholeFile((dir / c.name).string(), c.flags, c.limit);
        EXPECT_EQ(read.has_value(), c.reads) << c.name << " limit " << c.limit;
        if (read) {
            EXPECT_EQ(*read, bytes) << c.name;
        }
    }
}

TEST(FileTest, PrivateFolderIsCreatedOrTakenOnlyWhenReallyOurs) {
    TempDir dir;
    using Existing = File::ExistingFolder;
    // `plant` puts something at the path, or nothing, before the open; `existing` says whether a
    // folder found there must already be private or may be made so.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        Existing existing;
        bool opens;
    } cases[] = {
        {"created anew", [](const fs::path&) {}, Existing::kMustBePrivate, true},
        {"ours with 0700", [](const fs::path& p) { mkdir(p.c_str(), 0700); },
         Existing::kMustBePrivate, true},
        {"ours with 0755, strict", [](const fs::path& p) { mkdir(p.c_str(), 0755); },
         Existing::kMustBePrivate, false},
        {"ours with 0755, made private", [](const fs::path& p) { mkdir(p.c_str(), 0755); },
         Existing::kMakePrivate, true},
        {"others may write to it",
         [](const fs::path& p) {
             mkdir(p.c_str(), 0700);
             // mkdir has its mode cut by the umask (0777 with 022 becomes 0755), so the write bits
             // for others need a separate chmod.
             chmod(p.c_str(), 0777);
         },
         Existing::kMakePrivate, false},
        {"a link to a private folder",
         [&](const fs::path& p) {
             mkdir((dir / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(dir / "elsewhere", p);
         },
         Existing::kMakePrivate, false},
        {"a file in its place", [&](const fs::path& p) { dir.Write(p.filename(), "x"); },
         Existing::kMakePrivate, false},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / "private";
        // Removes a planted link but not the folder behind it, so "elsewhere" is still there for
        // the checks after the loop.
        fs::remove_all(folder);
        c.plant(folder);
        const bool wasLink = fs::is_symlink(folder);
        // With a trailing slash the kernel resolves a link to the folder behind it, so the link
        // case also shows that the slash does not get a link accepted.
        File opened = File::OpenPrivateFolder(folder.string() + "/", c.existing);
        EXPECT_EQ(opened.IsOpen(), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(ModeOf(folder), 0700u) << c.what;
            const std::optional<FileStatus> status = opened.Status();
            ASSERT_TRUE(status) << c.what;
            EXPECT_EQ(status->type, FileType::kFolder);
            EXPECT_EQ(status->owner, geteuid());
        }
        // A refused link must still be there, neither removed nor replaced by a new folder.
        EXPECT_EQ(fs::is_symlink(folder), wasLink) << c.what;
    }
    // Neither the mode nor the contents of the link's target may have changed.
    EXPECT_EQ(ModeOf(dir / "elsewhere"), 0700u);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // Giving a folder to another user takes root's rights, so this part is left out for ordinary
    // users. The folder has mode 0700, which leaves its owner as the reason for the refusal.
    if (geteuid() == 0) {
        const fs::path foreign = dir / "foreign";
        mkdir(foreign.c_str(), 0700);
        ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(File::OpenPrivateFolder(foreign.string()).IsOpen());
        EXPECT_EQ(File::LastError().kind, FileError::kDenied);
    }
}

TEST(FileTest, DescriptorOperationsForJournalsAndDownloads) {
    TempDir dir;
    const std::string path = (dir / "journal").string();
    {
        File journal = File::Open(path, File::kWrite | File::kAppend | File::kCreate, 0600);
        ASSERT_TRUE(journal.IsOpen());
        ASSERT_TRUE(journal.WriteAll("one\n") && journal.WriteAll("two\n") && journal.Sync());
        File moved = std::move(journal);
        // Moving hands over the descriptor; if the source still held it, it would be closed twice.
        EXPECT_FALSE(journal.IsOpen());
        EXPECT_TRUE(moved.Close());
    }
    // Syncing a file does not by itself make its new name durable; that takes a sync of the folder
    // holding it.
    ASSERT_TRUE(File::SyncFolder(dir.path().string()));
    EXPECT_EQ(TempDir::Read(path), "one\ntwo\n");

    File file = File::Open(path, File::kRead | File::kWrite);
    ASSERT_TRUE(file.IsOpen());
    // Two lines of four bytes make 8, which puts "two" at offset 4 for the read below.
    EXPECT_EQ(file.SeekToEnd(), 8);
    char buffer[3] = {};
    EXPECT_EQ(file.ReadAt(4, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "two");
    // The position was moved to the end above, so without SeekTo(0) the read would start beyond
    // the three bytes that remain.
    ASSERT_TRUE(file.Truncate(3) && file.SeekTo(0));
    EXPECT_EQ(file.ReadToEnd(), "one");
    const FileTime modified{1700000000, 123456789};
    // Comes after the truncation, because changing the content would set a new modified time and
    // break the comparison below.
    ASSERT_TRUE(file.SetMode(0640) && file.SetTimes(std::nullopt, modified));

    // The target is relative and so is resolved from the link's own folder; ReadLink gives the
    // text back as stored, without a path. LinkStat describes the link, Stat the file behind it.
    ASSERT_TRUE(File::MakeLink("journal", (dir / "link").string()));
    const std::optional<FileStatus> link = File::LinkStat((dir / "link").string());
    const std::optional<FileStatus> target = File::Stat((dir / "link").string());
    ASSERT_TRUE(link && target);
    EXPECT_EQ(link->type, FileType::kLink);
    EXPECT_EQ(File::ReadLink((dir / "link").string()), "journal");
    EXPECT_EQ(target->type, FileType::kRegular);
    EXPECT_EQ(target->size, 3);
    EXPECT_EQ(target->mode, 0640u);
    EXPECT_EQ(target->owner, geteuid());
    EXPECT_EQ(target->modified, modified);
    // The same inode through the link and through the open descriptor shows that both reach one
    // file.
    EXPECT_EQ(target->inode, file.Status()->inode);

    EXPECT_TRUE(File::Unlink((dir / "link").string()));
    EXPECT_TRUE(fs::exists(path)) << "unlinking a link leaves its target";
    EXPECT_TRUE(File::Rename(path, (dir / "renamed").string()));
    EXPECT_TRUE(File::MakeFolder((dir / "sub").string(), 0700));
    EXPECT_FALSE(File::MakeFolder((dir / "sub").string(), 0700));
    EXPECT_EQ(File::LastError().kind, FileError::kExists);
    EXPECT_TRUE(File::RemoveFolder((dir / "sub").string()));
}

TEST(FileTest, FolderRelativeOperations) {
    TempDir dir;
    File folder = File::Open(dir.path().string(), File::kRead | File::kFolder);
    ASSERT_TRUE(folder.IsOpen());
    ASSERT_TRUE(folder.MakeFolderAt("sub", 0755));
    std::string temporary;
    // Fills `temporary` with the name it chose, relative to the folder, which RenameAt needs to
    // put the finished file in place.
    File file = folder.CreateTemporaryAt("entry", temporary);
    ASSERT_TRUE(file.IsOpen());
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the name varies from run to run.
    EXPECT_EQ(temporary.rfind(".entry.tmp-", 0), 0u) << temporary;
    ASSERT_TRUE(file.WriteAll("data") && file.Close());
    ASSERT_TRUE(folder.RenameAt(temporary, "entry"));
    EXPECT_EQ(TempDir::Read(dir / "entry"), "data");
    fs::create_symlink(dir / "sub", dir / "sublink");
    EXPECT_EQ(folder.StatusAt("sublink")->type, FileType::kLink);
    // Refused although the link leads to a folder; the next line opens that same folder by its own
    // name.
    EXPECT_FALSE(folder.OpenAt("sublink", File::kRead | File::kFolder).IsOpen());
    EXPECT_TRUE(folder.OpenAt("sub", File::kRead | File::kFolder).IsOpen());
    EXPECT_TRUE(folder.UnlinkAt("entry"));
    EXPECT_FALSE(fs::exists(dir / "entry"));
}

TEST(FileTest, FolderOfAPath) {
    // A bare name belongs to the current folder ".", and an entry directly under the root keeps
    // "/" instead of an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/c", "/"}, {"c", "."}, {"a/c", "a"}};
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(File::FolderOf(path), folder) << path;
    }
    // The temporary name stays in the target's folder, since a rename is atomic just within one
    // file system. The process id keeps concurrent processes apart, and the last number is the
    // attempt.
    EXPECT_EQ(File::TemporaryName("/a/b/c.xml", 3),
              "/a/b/.c.xml.tmp-" + std::to_string(getpid()) + "-3");
}

}  // namespace
}  // namespace kivora
