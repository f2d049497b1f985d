/*
 * Runs the backup worker against real files and checks what it reports to its owner. Each backup
 * gets a new worker, and the test waits for that worker to end before reading its one message. A
 * transaction must have begun first, and the restore list it fills is shared by both backups in
 * the test.
 */
#include "install/BackUp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/CopyStep.h"
#include "install/DeleteStep.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class BackUpTest : public InstallFixture {
  protected:
    // Runs one backup and returns its single report.
    Message BackUp(std::shared_ptr<CInstallStep> step) {
        // Messages of earlier backups stay with the owner, so the wait and the count are relative
        // to this number.
        const size_t before = owner->Messages().size();
        auto worker = WorkerThread::Create<CBackUp>();
        worker->SetOwner(owner);
        worker->Start();
        worker->BackUp(std::move(step));
        EXPECT_TRUE(worker->Wait(30s)) << "the worker ends after reporting";
        EXPECT_TRUE(owner->WaitForTotal(before + 1));
        auto messages = owner->Messages();
        EXPECT_EQ(messages.size(), before + 1) << "exactly one report";
        return messages.back();
    }
};

FileAction Delete(const std::string& path) {
    FileAction a;
    a.type = FileAction::kDelete;
    a.location = path;
    return a;
}

TEST_F(BackUpTest, ReportsCompletionOrTheErrorThatStopsTheChange) {
    CUpdateFile::Instance().enableRollback = true;
    ASSERT_TRUE(CInstallTransaction::Instance().Begin(0, TestRun()));
    dir.Write("app/a.dll", "original");
    Message done = BackUp(std::make_shared<CDeleteStep>(Delete(P("app/a.dll"))));
    EXPECT_EQ(done.id, BACKUPCOMPLETE_ID);
    EXPECT_EQ(done.wParam, 1) << "the step's backup steps";
    ASSERT_EQ(CRestoreActionList::Run().Count(), 1);

    // A link planted where the next backup goes is never written through.
    dir.Write("victim.txt", "victim");
    dir.Write("app/b.dll", "b");
    const std::string rollback = CPathResolver::Instance().RollbackFolder();
    // The link must carry the very name the backup will pick, here 2-b.dll after one earlier
    // backup. With another name the backup would never meet the link.
    fs::create_symlink(P("victim.txt"), rollback + "2-b.dll");
    Message failed = BackUp(std::make_shared<CDeleteStep>(Delete(P("app/b.dll"))));
    EXPECT_EQ(failed.id, ERROR_ID);
    EXPECT_EQ(failed.text, P("app/b.dll"));
    EXPECT_EQ(failed.wParam, ERROR_WRITEFILE);
    EXPECT_EQ(TempDir::Read(dir / "victim.txt"), "victim");
    EXPECT_EQ(CRestoreActionList::Run().Count(), 1) << "nothing recorded for the failed backup";
}

}  // namespace
}  // namespace kivora::test
