/*
 * Exercises the transaction that stands between an install and the files it changes. Begin()
 * empties the rollback folder, SavePaths() records the first state of a path before it is changed,
 * and BeginRollback() hands out the recorded steps once no change is in progress. The steps appear
 * both in the in-memory restore list and in the journal on disk, and the tests look at both. The
 * transaction and the list are process-wide, so the fixture resets them around each test.
 */
#include "install/InstallTransaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "install/InstallJournal.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;
using Kind = CInstallTransaction::ChangeKind;

class InstallTransactionTest : public InstallFixture {
  protected:
    CInstallTransaction& tx() { return CInstallTransaction::Instance(); }
    std::string Rollback() const { return CPathResolver::Instance().RollbackFolder(); }
    std::string Journal() const { return Rollback() + CInstallJournal::kFileName; }
    // Gives the recorded steps as text in list order, so one comparison checks their kind, paths,
    // order and number.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const RestoreActionPtr& action : CRestoreActionList::Run().Actions()) {
            lines.push_back(action->Line());
        }
        return lines;
    }
    // A backup is named by its step number and the file's own name: Copy(1, "a.txt", "app/a.txt")
    // expects the old location to end in 1-a.txt and the new one to be app/a.txt in the test
    // folder.
    std::string Copy(int n, const std::string& name, const std::string& path) const {
        return "<ACTION type=\"copy\" old=\"" + Rollback() + std::to_string(n) + "-" + name +
               "\" new=\"" + P(path) + "\" />";
    }
    std::string Delete(const std::string& path) const {
        return "<ACTION type=\"delete\" location=\"" + P(path) + "\" />";
    }
};

TEST_F(InstallTransactionTest, EachPathIsSavedOnceBeforeItsFirstChange) {
    dir.Write("app/a.txt", "original");
    fs::permissions(dir / "app/a.txt", static_cast<fs::perms>(0444));
    fs::create_symlink("a.txt", dir / "app/link");
    fs::create_directories(dir / "app/folder");
    ASSERT_TRUE(tx().Begin(0));

    // The folder exists already and adds no step, so these three paths give two entries in the
    // list.
    ASSERT_TRUE(tx().SavePaths({P("app/a.txt"), P("app/link"), P("app/folder")}, Kind::kReplace));
    dir.Write("app/a.txt.new", "changed");
    fs::rename(dir / "app/a.txt.new", dir / "app/a.txt");
    // The second path also leads to app/a.txt once its dots are resolved. Neither may add a step
    // or overwrite backup 1, which would then hold "changed".
    ASSERT_TRUE(tx().SavePaths({P("app/a.txt"), P("app/./folder/../a.txt")}, Kind::kReplace))
        << "saved already: the first state counts";
    // None of the three parts exists, so the step recorded is the deletion of the topmost missing
    // folder, app/new, which covers all that is made below it.
    ASSERT_TRUE(tx().SavePaths({P("app/new/deep/x.txt")}, Kind::kReplace));
    fs::create_directories(dir / "app/new/deep");
    ASSERT_TRUE(tx().SavePaths({P("app/new/deep/y.txt"), P("app/new")}, Kind::kReplace))
        << "inside a folder the run made";

    EXPECT_EQ(Lines(), (std::vector<std::string>{Copy(1, "a.txt", "app/a.txt"),
                                                 Copy(2, "link", "app/link"), Delete("app/new")}));
    EXPECT_EQ(TempDir::Read(Rollback() + "1-a.txt"), "original");
    EXPECT_EQ(ModeOf(Rollback() + "1-a.txt"), 0444u) << "the bits come with the bytes";
    EXPECT_EQ(fs::read_symlink(Rollback() + "2-link"), "a.txt") << "a link is saved as a link";

    // The journal holds the same steps, durable before the call returned.
    std::optional<JournalState> state = CInstallJournal::Load(Journal());
    ASSERT_TRUE(state);
    ASSERT_EQ(state->actions.size(), 3u);
    EXPECT_EQ(state->actions[2]->Line(), Delete("app/new"));
    EXPECT_TRUE(state->Unfinished());
}

// A change in place (attributes) would reach a backup that is another name
// of the same file; it gets a copy of its own first.
TEST_F(InstallTransactionTest, AChangeInPlaceNeverReachesTheBackup) {
    dir.Write("app/tool", "tool");
    fs::permissions(dir / "app/tool", static_cast<fs::perms>(0755));
    ASSERT_TRUE(tx().Begin(0));
    ASSERT_TRUE(tx().SavePaths({P("app/tool")}, Kind::kReplace));
    ASSERT_TRUE(tx().SavePaths({P("app/tool")}, Kind::kInPlace));
    // Mode bits belong to the file, not to one of its names. If the backup still shared the file,
    // it would show 0444 below instead of 0755.
    fs::permissions(dir / "app/tool", static_cast<fs::perms>(0444));
    EXPECT_EQ(ModeOf(Rollback() + "1-tool"), 0755u);
    EXPECT_EQ(TempDir::Read(Rollback() + "1-tool"), "tool");
    EXPECT_EQ(CRestoreActionList::Run().Count(), 1);
}

TEST_F(InstallTransactionTest, BeginEmptiesTheAreaAndRefusesALinkInItsPlace) {
    dir.Write("victim.txt", "victim");
    const std::string version = CPathResolver::Instance().UpdaterTempFolder();
    dir.Write("old-backup", "x");
    fs::copy(dir / "old-backup", Rollback() + "1-stale");
    // Emptying the folder has to remove the link itself and leave its target alone, which the
    // check of victim.txt confirms.
    fs::create_symlink(P("victim.txt"), Rollback() + "2-planted");
    fs::create_directories(Rollback() + "sub/deeper");
    fs::copy(dir / "old-backup", version + "restoreinfo.xml");
    ASSERT_TRUE(tx().Begin(0));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Rollback())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{CInstallJournal::kFileName});
    EXPECT_FALSE(fs::exists(version + "restoreinfo.xml"))
        << "restore information whose backups are gone goes too";
    EXPECT_EQ(TempDir::Read(dir / "victim.txt"), "victim");

    tx().Reset();
    fs::remove_all(Rollback());
    // The folder string ends in a slash, which is cut off here because the link has to be created
    // under the plain name.
    fs::create_directory_symlink(dir.path(), Rollback().substr(0, Rollback().size() - 1));
    EXPECT_FALSE(tx().Begin(0));
    EXPECT_EQ(tx().ErrorKind(), ERROR_WRITEFILE);
    EXPECT_FALSE(tx().IsOpen());
    EXPECT_TRUE(fs::exists(dir / "victim.txt"));
}

TEST_F(InstallTransactionTest, TooLittleSpaceForTheBackupsEndsTheInstallBeforeAnyChange) {
    // 2^60 bytes is more than a disk holds, yet far enough below the int64_t limit (2^63 - 1) for
    // a reserve to be added without overflow. NeededBytes() is expected to exceed it.
    const int64_t huge = int64_t{1} << 60;
    EXPECT_FALSE(tx().Begin(huge));
    EXPECT_EQ(tx().ErrorKind(), ERROR_NODISKSPACE);
    EXPECT_GT(tx().NeededBytes(), huge);
    EXPECT_FALSE(tx().IsOpen());
    EXPECT_FALSE(tx().SavePaths({P("app/a")}, Kind::kReplace));
}

TEST_F(InstallTransactionTest, ARollbackWaitsForTheChangeBeingMadeAndRefusesLaterOnes) {
    dir.Write("app/a.txt", "a");
    ASSERT_TRUE(tx().Begin(0));
    ASSERT_TRUE(tx().SavePaths({P("app/a.txt")}, Kind::kReplace));
    CInstallTransaction::ChangeToken change = tx().BeginChange();
    ASSERT_TRUE(change);
    // BeginRollback() blocks while `change` is held, so it needs a thread of its own. The token
    // has to be released before anything waits for the result without a limit, the future's
    // destructor included.
    auto rollback = std::async(std::launch::async, [this] { return tx().BeginRollback(); });
    EXPECT_EQ(rollback.wait_for(50ms), std::future_status::timeout)
        << "the rollback does not begin while a change is being made";
    change.reset();
    ASSERT_EQ(rollback.wait_for(10s), std::future_status::ready);
    std::optional<std::vector<RestoreActionPtr>> actions = rollback.get();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->size(), 1u);
    // From here on the tree belongs to the rollback: a new change or save would add something that
    // the list already handed out does not cover.
    EXPECT_FALSE(tx().BeginChange());
    EXPECT_FALSE(tx().SavePaths({P("app/b.txt")}, Kind::kReplace));
    tx().EndRollback();
    std::optional<JournalState> state = CInstallJournal::Load(Journal());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->rolledBack);
}

TEST_F(InstallTransactionTest, WithoutARunEveryChangeMayBeMade) {
    // The token is a temporary and is released at the end of this statement, so it is not held
    // during the calls below.
    EXPECT_TRUE(tx().BeginChange());
    EXPECT_FALSE(tx().BeginRollback()) << "nothing of a run to replay";
    EXPECT_FALSE(tx().SavePaths({P("app/a")}, Kind::kReplace));
}

}  // namespace
}  // namespace kivora::test
