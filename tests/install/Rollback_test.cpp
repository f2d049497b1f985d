/*
 * Runs installs, rollbacks and restores as worker threads on real files below a temporary folder,
 * then compares files and registry values with their earlier state. An install leaves its undo
 * information in shared state and on disk, where a rollback created without arguments finds it;
 * other tests hand a rollback its list of actions directly. Update data, settings and the loaded
 * restore record live in singletons, so they must be filled before the task that reads them
 * starts. The failure cases check that one bad step neither stops the replay nor gets lost.
 */
#include "install/Rollback.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/Install.h"
#include "install/InstallJournal.h"
#include "install/InstallRecovery.h"
#include "install/ProcessControl.h"
#include "install/Registry.h"
#include "install/Restore.h"
#include "platform/IniFile.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestRun.h"
#include "tests/support/TreeSnapshot.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Adds to the install fixture a way to run one task to its end and to look at its messages
// afterwards.
class RollbackTest : public InstallFixture {
  protected:
    // Runs a task to its completion report.
    std::optional<Message> RunTask(const std::shared_ptr<WorkerThread>& task,
                                   uint32_t until = TASKCOMPLETE_ID) {
        // Each run gets its own owner, so the recorded messages belong to that task alone. It is
        // running and attached before the task starts, so no report can come too early for it.
        auto taskOwner = WorkerThread::Create<RecordingOwner>();
        taskOwner->Start();
        task->SetOwner(taskOwner);
        task->Start();
        task->Post(COMMAND_ID, COMMAND_START);
        // The result is empty if the report does not come within 30 seconds, which is why callers
        // assert on it before reading its fields.
        auto done = taskOwner->WaitFor(until, 30s);
        task->Post(COMMAND_ID, COMMAND_FINISH);
        // Once the worker has ended, nothing changes the files while the test looks at them.
        task->WaitForever();
        // Keeps the owner beyond this call so that tests can read its messages; the next run
        // replaces it.
        last = taskOwner;
        taskOwner->Quit();
        return done;
    }
    std::shared_ptr<RecordingOwner> last;
};

// Sets overwrite so that the copy replaces a file already at the target, which most of the updates
// here rely on.
FileAction Copy(const std::string& from, const std::string& to) {
    FileAction a;
    a.type = FileAction::kCopy;
    a.oldLocation = from;
    a.newLocation = to;
    a.overwrite = true;
    return a;
}

// Unzip actions use location and destination, not the old and new locations of a copy. The
// archive's entries land below `to`: "p/x.so" unpacked to app/plugins gives app/plugins/p/x.so.
FileAction Unzip(const std::string& zip, const std::string& to) {
    FileAction a;
    a.type = FileAction::kUnzip;
    a.location = zip;
    a.destination = to;
    return a;
}

TEST_F(RollbackTest, UndoesAWholeUpdate) {
    // The installed state.
    dir.Write("app/a.txt", "v1");
    dir.Write("app/keep/orig.txt", "original");
    dir.Write("app/app.ini", "[S]\r\nK=old\r\n");
    CRegistry registry;
    ASSERT_TRUE(registry.CreateKey("HKEY_CURRENT_USER", "Software\\RollbackTest"));
    ASSERT_TRUE(registry.WriteDword("Num", 5));
    ASSERT_TRUE(registry.WriteString("Name", "old"));
    // Kept as bytes, so the rollback has to restore the INI file's exact text and not just its
    // values.
    const std::string iniBefore = TempDir::Read(dir / "app/app.ini");

    // The update.
    dir.Write("new/a.txt", "v2");
    dir.Write("new/b.txt", "b");
    // This archive goes to a folder that does not exist yet, so undoing it means removing the
    // folder. The next one overwrites a file in an existing folder, whose old content must return.
    ASSERT_TRUE(MakeZip(P("plugins.zip"), {{.name = "p/x.so", .data = "x"}}));
    ASSERT_TRUE(MakeZip(P("keep.zip"), {{.name = "orig.txt", .data = "overwritten"}}));
    CUpdateFile& update = CUpdateFile::Instance();
    update.enableRollback = true;
    update.selfUpdate = false;
    CFileData file;
    file.name = "app";
    // The four actions cover a replaced file, a new file, a new folder and an overwrite inside an
    // old folder.
    file.actions = {Copy(P("new/a.txt"), P("app/a.txt")), Copy(P("new/b.txt"), P("app/b.txt")),
                    Unzip(P("plugins.zip"), P("app/plugins")), Unzip(P("keep.zip"), P("app/keep"))};
    update.AddFile(file);
    update.AddIni({P("app/app.ini"), "S", "K", "new"});
    update.AddIni({P("app/app.ini"), "S", "Added", "1"});
    const std::string key = "HKEY_CURRENT_USER\\Software\\RollbackTest\\";
    // Num changes from a number to text, so the backup must keep the value's type along with its
    // data.
    update.AddRegistry({"string", key + "Num", "now text"});
    update.AddRegistry({"string", key + "Name", "new"});
    update.AddRegistry({"dword", key + "Created", "1"});
    ASSERT_TRUE(RunTask(WorkerThread::Create<CInstall>(TestRun())));
    // Shows that the update took effect; otherwise the checks after the rollback could pass with
    // nothing undone.
    ASSERT_EQ(TempDir::Read(dir / "app/a.txt"), "v2");
    ASSERT_EQ(IniFile::Load(P("app/app.ini")).Get("S", "K"), "new");

    // The rollback.
    auto done = RunTask(WorkerThread::Create<CRollback>());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->wParam, TASK_ROLLBACK);
    EXPECT_EQ(last->Only(TOTALPROGRESS_ID).back().wParam, 100);
    EXPECT_EQ(TempDir::Read(dir / "app/a.txt"), "v1");
    EXPECT_FALSE(fs::exists(dir / "app/b.txt"));
    EXPECT_FALSE(fs::exists(dir / "app/plugins"));
    EXPECT_EQ(TempDir::Read(dir / "app/keep/orig.txt"), "original");
    EXPECT_EQ(TempDir::Read(dir / "app/app.ini"), iniBefore);
    ASSERT_TRUE(registry.OpenKey("HKEY_CURRENT_USER", "Software\\RollbackTest"));
    EXPECT_EQ(registry.ReadValue("Num"), RegValue::FromDword(5))
        << "a number comes back as a number";
    EXPECT_EQ(registry.ReadValue("Name"), RegValue::FromString("old"));
    EXPECT_FALSE(registry.ReadValue("Created"))
        << "a value the update made is removed, not emptied";
}

TEST_F(RollbackTest, AStepThatCannotBeUndoneIsReportedAndTriedAgainAtTheNextStart) {
    dir.Write("app/sub/a.txt", "a1");
    dir.Write("app/b.txt", "b1");
    dir.Write("new/a.txt", "a2");
    dir.Write("new/b.txt", "b2");
    // Taken before the install, as the state that must be back after the second attempt.
    const TreeSnapshot before = TreeSnapshot::Of(P("app"));
    CUpdateFile& update = CUpdateFile::Instance();
    update.enableRollback = true;
    update.selfUpdate = false;
    CFileData file;
    file.name = "app";
    file.actions = {Copy(P("new/a.txt"), P("app/sub/a.txt")), Copy(P("new/b.txt"), P("app/b.txt"))};
    update.AddFile(file);
    ASSERT_TRUE(RunTask(WorkerThread::Create<CInstall>(TestRun())));

    // Something stands where a.txt's folder was while the rollback runs.
    fs::rename(dir / "app/sub", dir / "sub-aside");
    dir.Write("app/sub", "in the way");
    auto done = RunTask(WorkerThread::Create<CRollback>());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->wParam, TASK_ROLLBACK);
    EXPECT_EQ(done->lParam, 1) << "the step that failed is reported";
    // The other copy is undone although its neighbour failed.
    EXPECT_EQ(TempDir::Read(dir / "app/b.txt"), "b1");
    const std::string rollback = CPathResolver::Instance().RollbackFolder();
    const std::optional<JournalState> state =
        CInstallJournal::Load(rollback + CInstallJournal::kFileName);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->Unfinished()) << "the journal stays for the next start";

    // The next start, with the way clear: only the step left is replayed.
    fs::remove(dir / "app/sub");
    // The folder comes back with a.txt still at "a2", so the final comparison holds only if
    // recovery really restores "a1".
    fs::rename(dir / "sub-aside", dir / "app/sub");
    // Stands in for a new process: recovery is given just the folder and has to find the open step
    // there.
    CInstallTransaction::Instance().Reset();
    std::vector<std::string> lines;
    CInstallRecovery::RecoverVersionFolder(CPathResolver::Instance().UpdaterTempFolder(),
                                           [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(P("app"))));
    ASSERT_FALSE(lines.empty());
    // The last line reported sums up the replay with its number of failed steps.
    EXPECT_NE(lines.back().find("(0 failed)"), std::string::npos) << lines.back();
}

TEST_F(RollbackTest, EmptyAndStaleRestoreInformation) {
    auto done = RunTask(WorkerThread::Create<CRollback>(std::vector<RestoreActionPtr>{}));
    ASSERT_TRUE(done);
    // With no steps to count, progress is still reported, exactly once and as complete.
    EXPECT_EQ(last->Only(TOTALPROGRESS_ID).size(), 1u);
    EXPECT_EQ(last->Only(TOTALPROGRESS_ID)[0].wParam, 100);

    dir.Write("unzipped/sub/f.txt", "f");
    fs::permissions(dir / "unzipped/sub/f.txt", fs::perms::owner_read);
    // Three of the five steps cannot work: the first target lies below a plain file, the third has
    // no source and the last names a library that does not exist. The second uses the same source
    // as the first, so a failed copy must leave the backup in place.
    std::vector<RestoreActionPtr> actions = {
        std::make_shared<CRestoreActionCopy>(P("rollback/gone.txt"), P("blocker/sub/gone.txt")),
        std::make_shared<CRestoreActionCopy>(P("rollback/gone.txt"), P("app/gone.txt")),
        std::make_shared<CRestoreActionCopy>(P("missing/src.txt"), P("app/missing.txt")),
        std::make_shared<CRestoreActionDelete>(P("unzipped")),
        std::make_shared<CRestoreActionUnregister>(P("no-such-library.so")),
    };
    dir.Write("rollback/gone.txt", "back");
    dir.Write("blocker", "a file where a folder should be");  // the first copy fails
    done = RunTask(WorkerThread::Create<CRollback>(actions));
    ASSERT_TRUE(done) << "failed steps are skipped and the replay ends";
    EXPECT_FALSE(fs::exists(dir / "unzipped"))
        << "the folder and its read-only contents are removed";
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(dir / "app/missing.txt"));
    EXPECT_EQ(TempDir::Read(dir / "app/gone.txt"), "back")
        << "the replay went on after the failed copy";
}

TEST_F(RollbackTest, RestoreReplaysASavedFileAfterClosingTheApplication) {
    // The process id keeps the application's name apart from that of another test process running
    // at the same time.
    FakeApp app(dir, "KivoraRestoreApp" + std::to_string(::getpid()));
    CSettings::Instance().SetAppLocation(app.Path());
    app.Launch(true);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // A launched process may take a moment to be found, so this polls for up to 5 seconds.
    // Starting the restore earlier could let it see no application to close.
    while (!CProcessControl::IsApplicationRunning(app.Path()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    // Three steps of 10 ms in place of 60 steps of a second, so the countdown takes about 30 ms
    // and not a minute.
    CProcessControl::SetCountdownTiming(3, 10ms);

    dir.Write("rollback/a.txt", "saved");
    dir.Write("app/a.txt", "current");
    CRestoreActionList list;
    list.Add(std::make_shared<CRestoreActionCopy>(P("rollback/a.txt"), P("app/a.txt")));
    CRestoreInfo saved;
    saved.BuildRestoreInfo(list, "1.0", {});
    ASSERT_TRUE(saved.SaveRestoreInfo(P("restoreinfo.xml")));
    // CRestore receives only settings, so the record has to be in the shared instance before the
    // task runs.
    ASSERT_TRUE(CRestoreInfo::Instance().LoadRestoreInfo(P("restoreinfo.xml")));
    auto done = RunTask(WorkerThread::Create<CRestore>(TestRun().settings));
    // The timing is shared by the whole process. It is set back before the first assertion on the
    // result, since a failed ASSERT leaves the test at once.
    CProcessControl::SetCountdownTiming(60, 1000ms);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->wParam, CRestore::kTaskNumber);
    EXPECT_TRUE(app.WaitEnded(5s));
    EXPECT_EQ(TempDir::Read(dir / "app/a.txt"), "saved");
}

}  // namespace
}  // namespace kivora::test

namespace kivora::test {
namespace {

// A file changed first and its folder backed up later (an unzip into it):
// the folder comes back without what the update added, and the file with its
// first, original content.
TEST_F(RollbackTest, FolderBackupTakenAfterAChangeInsideIt) {
    // Lays out by hand what such an update leaves behind; this first content is overwritten two
    // lines further down. rollback/x.txt is the early backup of the file, and rollback/app the
    // later one of the folder, which already contains the changed x.txt.
    dir.Write("app/x.txt", "orig");
    dir.Write("rollback/x.txt", "orig");
    dir.Write("app/x.txt", "changed by an earlier copy");
    dir.Write("rollback/app/x.txt", "changed by an earlier copy");
    dir.Write("rollback/app/keep/k.txt", "k");
    dir.Write("app/keep/k.txt", "k overwritten by the unzip");
    dir.Write("app/keep/added.txt", "added by the unzip");
    dir.Write("app/new/deep/n.txt", "added folder");
    // The list is in the order in which the backups were made. Replayed front to back, the folder
    // copy would put "changed by an earlier copy" over x.txt, so the older record must have the
    // last word.
    std::vector<RestoreActionPtr> actions = {
        std::make_shared<CRestoreActionCopy>(P("rollback/x.txt"), P("app/x.txt")),
        std::make_shared<CRestoreActionCopy>(P("rollback/app"), P("app"), /*mirror=*/true),
    };
    ASSERT_TRUE(RunTask(WorkerThread::Create<CRollback>(actions)));
    EXPECT_EQ(TempDir::Read(dir / "app/x.txt"), "orig");
    EXPECT_EQ(TempDir::Read(dir / "app/keep/k.txt"), "k");
    // A plain copy would leave files that the backup does not have; the mirror mark makes the
    // folder match its backup, so added files and folders go.
    EXPECT_FALSE(fs::exists(dir / "app/keep/added.txt"));
    EXPECT_FALSE(fs::exists(dir / "app/new"));
}

TEST(RestoreInfoMirrorTest, MirrorMarkSurvivesTheFile) {
    CRestoreInfo info;
    CRestoreActionList run;
    run.Add(std::make_shared<CRestoreActionCopy>("/r/app", "/app", true));
    run.Add(std::make_shared<CRestoreActionCopy>("/r/a.txt", "/a.txt"));
    info.BuildRestoreInfo(run, "1.0", {});
    CRestoreInfo loaded;
    // Goes through the composed text without a file on disk.
    ASSERT_TRUE(loaded.LoadFromText(info.Compose()));
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_TRUE(static_cast<const CRestoreActionCopy&>(loaded.Action(0)).mirror);
    EXPECT_FALSE(static_cast<const CRestoreActionCopy&>(loaded.Action(1)).mirror);
    // Equal positions mean the word occurs at most once, and the loaded mark of the first action
    // rules out that it is absent: a copy without the mark writes no attribute.
    EXPECT_EQ(info.Compose().find("mirror"), info.Compose().rfind("mirror"));
}

}  // namespace
}  // namespace kivora::test
