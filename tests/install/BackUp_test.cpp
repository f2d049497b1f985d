#include "install/BackUp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "description/RestoreInfo.h"
#include "install/Registry.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class BackUpTest : public InstallFixture {
  protected:
    // Runs one request and waits for its single completion report.
    void BackUp(const std::function<void(CBackUp&)>& request) {
        auto before = owner->Only(BACKUPCOMPLETE_ID).size();
        auto worker = WorkerThread::Create<CBackUp>();
        worker->SetOwner(owner);
        worker->Start();
        request(*worker);
        ASSERT_TRUE(worker->Wait(30s)) << "the worker ends after completing";
        ASSERT_TRUE(owner->WaitForCount(BACKUPCOMPLETE_ID, before + 1));
        EXPECT_EQ(owner->Only(BACKUPCOMPLETE_ID).size(), before + 1) << "completed exactly once";
    }
    std::vector<RestoreActionPtr> Actions() const { return CRestoreActionList::Run().Actions(); }
};

TEST_F(BackUpTest, FilesAndFoldersGoIntoTheRollbackFolder) {
    dir.Write("app/a.dll", "original");
    dir.Write("app/plugins/p1", "p1");
    dir.Write("app/plugins/sub/p2", "p2");
    BackUp([&](CBackUp& b) { b.BackUpFile(P("app/a.dll")); });
    BackUp([&](CBackUp& b) { b.BackUpFolder(P("app/plugins")); });
    BackUp([&](CBackUp& b) { b.BackUpFile(P("app/new.dll")); });
    BackUp([&](CBackUp& b) { b.BackUpRegistration(P("app/a.dll")); });

    const std::string rollback = CPathResolver::Instance().RollbackFolder();
    const std::string fileBackup = rollback + P("app/a.dll").substr(1);
    EXPECT_EQ(CBackUp::BackupPath(P("app/a.dll")), fileBackup);
    EXPECT_EQ(TempDir::Read(fileBackup), "original");
    EXPECT_EQ(TempDir::Read(rollback + P("app/plugins/sub/p2").substr(1)), "p2");

    auto actions = Actions();
    ASSERT_EQ(actions.size(), 4u);
    auto* copy = dynamic_cast<const CRestoreActionCopy*>(actions[0].get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->from, fileBackup);
    EXPECT_EQ(copy->to, P("app/a.dll"));
    auto* folder = dynamic_cast<const CRestoreActionCopy*>(actions[1].get());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->to, P("app/plugins"));
    auto* created = dynamic_cast<const CRestoreActionDelete*>(actions[2].get());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path, P("app/new.dll"));
    auto* unregister = dynamic_cast<const CRestoreActionUnregister*>(actions[3].get());
    ASSERT_TRUE(unregister);
    EXPECT_EQ(unregister->path, P("app/a.dll"));
}

TEST_F(BackUpTest, TheFirstBackupOfAPathIsTheOneThatCounts) {
    dir.Write("app/a.dll", "v1");
    BackUp([&](CBackUp& b) { b.BackUpFile(P("app/a.dll")); });
    dir.Write("app/a.dll", "v2");
    BackUp([&](CBackUp& b) { b.BackUpFile(P("app/a.dll")); });
    EXPECT_EQ(TempDir::Read(CBackUp::BackupPath(P("app/a.dll"))), "v1");

    BackUp([&](CBackUp& b) { b.BackUpFile(P("app/made.dll")); });
    dir.Write("app/made.dll", "created by the update");
    BackUp([&](CBackUp& b) { b.BackUpFile(P("app/made.dll")); });
    auto actions = Actions();
    ASSERT_EQ(actions.size(), 2u)
        << "one copy and one delete, nothing that would bring back the update's state";
    EXPECT_EQ(actions[1]->GetKind(), CRestoreActionBase::kDelete);
    EXPECT_FALSE(fs::exists(CBackUp::BackupPath(P("app/made.dll"))));
}

TEST_F(BackUpTest, RegistryValuesKeepTheirTypeOrThatTheyWereMissing) {
    CRegistry registry;
    ASSERT_TRUE(registry.CreateKey("HKEY_CURRENT_USER", "Software\\BackUpTest"));
    ASSERT_TRUE(registry.WriteString("Name", "old & <odd>"));
    ASSERT_TRUE(registry.WriteDword("Count", 42));
    registry.CloseKey();
    const std::string base = "HKEY_CURRENT_USER\\Software\\BackUpTest\\";
    BackUp([&](CBackUp& b) { b.BackUpRegistryValue(base + "Name"); });
    BackUp([&](CBackUp& b) { b.BackUpRegistryValue(base + "Count"); });
    BackUp([&](CBackUp& b) { b.BackUpRegistryValue(base + "Missing"); });
    BackUp([&](CBackUp& b) { b.BackUpRegistryValue("HKEY_CURRENT_USER\\Software\\NoKey\\V"); });
    BackUp([&](CBackUp& b) { b.BackUpRegistryValue("HKEY_NOWHERE\\Software\\V"); });
    BackUp([&](CBackUp& b) { b.BackUpRegistryValue(base + "Name"); });

    auto actions = Actions();
    ASSERT_EQ(actions.size(), 4u)
        << "an unknown root records nothing; a second backup of a key is ignored";
    auto reg = [&](size_t i) {
        return dynamic_cast<const CRestoreActionRegistry*>(actions[i].get());
    };
    ASSERT_TRUE(reg(0) && reg(1) && reg(2) && reg(3));
    EXPECT_TRUE(reg(0)->existed);
    EXPECT_EQ(reg(0)->previous, RegValue::FromString("old & <odd>"));
    EXPECT_EQ(reg(1)->previous, RegValue::FromDword(42)) << "a number stays a number";
    EXPECT_EQ(reg(1)->value, "42");
    EXPECT_FALSE(reg(2)->existed);
    EXPECT_EQ(reg(2)->value, "");
    EXPECT_FALSE(reg(3)->existed) << "a missing key is a missing value";
}

}  // namespace
}  // namespace kivora::test
