/*
 * Checks that a run which stopped halfway is undone from what it left on disk. Interrupted()
 * begins a transaction, makes changes and then drops the in-memory state, so Recover() has to work
 * from the journal and the backups. The tests compare a tree snapshot taken before the run with
 * one taken after recovery. Inside a run, Save() has to come before the matching change, because
 * it records the state that recovery brings back.
 */
#include "install/InstallRecovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "install/InstallJournal.h"
#include "install/InstallTransaction.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestRun.h"
#include "tests/support/TreeSnapshot.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;
using Kind = CInstallTransaction::ChangeKind;

class InstallRecoveryTest : public InstallFixture {
  protected:
    // A run that ends without a trace in this process, as a killed one does:
    // its journal stays behind unfinished.
    void Interrupted(const std::function<void()>& changes) {
        CInstallTransaction& tx = CInstallTransaction::Instance();
        // A failed assertion here leaves only this helper; the test body goes on.
        ASSERT_TRUE(tx.Begin(0, TestRun()));
        changes();
        tx.Reset();
        CRestoreActionList::Run().Clear();
    }
    // Writes a file the way the install's changes do: a new file in its place.
    void Replace(const std::string& name, const std::string& bytes) {
        // The rename puts a new file under the old name, so a backup that is a second name of the
        // old file keeps the old bytes. Writing into the existing file would change both.
        dir.Write(name + ".new", bytes);
        fs::rename(dir / (name + ".new"), dir / name);
    }
    void Save(const std::string& name) {
        ASSERT_TRUE(CInstallTransaction::Instance().SavePaths({P(name)}, Kind::kReplace));
    }
    std::string VersionFolder() const { return CPathResolver::Instance().UpdaterTempFolder(); }
    std::string Journal() const {
        return CPathResolver::Instance().RollbackFolder() + CInstallJournal::kFileName;
    }
    CInstallRecovery::Result Recover() {
        // Lines from repeated calls add up in `log`.
        return CInstallRecovery::RecoverApplication(
            [this](const std::string& line) { log += line + "\n"; });
    }
    std::string log;
};

TEST_F(InstallRecoveryTest, AnInterruptedRunIsRolledBackAndItsTemporaryFilesRemoved) {
    dir.Write("app/a.txt", "a 1");
    dir.Write("app/ro.txt", "read-only");
    fs::permissions(dir / "app/ro.txt", static_cast<fs::perms>(0444));
    dir.Write("app/.other.tmp-1-0", "not ours: another process made it");
    const TreeSnapshot before = TreeSnapshot::Of(P("app"));
    Interrupted([&] {
        Save("app/a.txt");
        Replace("app/a.txt", "a 2, half the update");
        Save("app/ro.txt");
        fs::remove(dir / "app/ro.txt");
        // Neither app/new nor sub exists yet, so undoing this step means removing the new folders
        // as well as b.txt.
        Save("app/new/sub/b.txt");
        dir.Write("app/new/sub/b.txt", "b");
        // The target itself is never made: the run stops while its temporary file is half written.
        // Recovery has to cope with a saved path that does not exist.
        Save("app/c.txt");
        dir.Write("app/.c.txt.tmp-" + std::to_string(::getpid()) + "-3", "cut short");
    });
    // Without this check the test would also pass if the interrupted run had changed nothing.
    ASSERT_FALSE(SameTree(before, TreeSnapshot::Of(P("app"))));

    const CInstallRecovery::Result result = Recover();
    // This counts runs, not steps: four paths were saved, one run was rolled back.
    EXPECT_EQ(result.rolledBack, 1);
    EXPECT_FALSE(result.ownFilesRestored);
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(P("app"))));
    EXPECT_NE(log.find("found an unfinished install"), std::string::npos) << log;
    EXPECT_NE(log.find("1 temporary files removed"), std::string::npos) << log;
    std::optional<JournalState> state = CInstallJournal::Load(Journal());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->rolledBack);
    EXPECT_EQ(Recover().rolledBack, 0) << "a finished journal is left alone";
}

// A rollback that was itself cut short runs again from the newest step; each
// step can be carried out twice.
TEST_F(InstallRecoveryTest, AnInterruptedRollbackIsFinished) {
    dir.Write("app/a.txt", "a 1");
    const TreeSnapshot before = TreeSnapshot::Of(P("app"));
    Interrupted([&] {
        Save("app/a.txt");
        Replace("app/a.txt", "a 2");
        Save("app/made/x");
        dir.Write("app/made/x", "x");
    });
    auto journal = CInstallJournal::Reopen(Journal());
    ASSERT_TRUE(journal);
    // These records say that a rollback began and got one step done. Removing app/made brings the
    // disk into the matching state, newest step first, while app/a.txt still holds "a 2".
    ASSERT_TRUE(journal->Append({{"rollback", {"1"}}, {"undone", {"1"}}}));
    fs::remove_all(dir / "app/made");
    EXPECT_EQ(Recover().rolledBack, 1);
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(P("app"))));
}

TEST_F(InstallRecoveryTest, EveryVersionFolderOfTheApplicationIsLookedAt) {
    dir.Write("app/a.txt", "a 1");
    dir.Write("settings.ini", "[APPLICATION]\r\nVERSION=1.0\r\n");
    const TreeSnapshot before = TreeSnapshot::Of(dir.str());
    CSettings& settings = CSettings::Instance();
    settings.SetAppVersion("0.9");
    ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
    Interrupted([&] {
        Save("app/a.txt");
        Replace("app/a.txt", "a 2");
        // Saving through SaveOwnFile() is what sets this run apart from the first test, which
        // saves application files alone and expects ownFilesRestored to be false.
        ASSERT_TRUE(CInstallTransaction::Instance().SaveOwnFile(P("settings.ini")));
        Replace("settings.ini", "[APPLICATION]\r\nVERSION=2.0\r\n");
    });
    // The next start reads the version the interrupted run had written.
    settings.SetAppVersion("2.0");
    // The run was set up under version 0.9, but the resolver is now set up for 2.0. Looking only
    // in the current version's folder would miss the journal.
    ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
    const CInstallRecovery::Result result = Recover();
    EXPECT_EQ(result.rolledBack, 1);
    EXPECT_TRUE(result.ownFilesRestored) << "the settings are to be read again";
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(dir.str())));
}

}  // namespace
}  // namespace kivora::test
