/*
 * Runs the INI and registry workers on items held in the shared CUpdateFile instance and reads the
 * results back through IniFile and CRegistry. Each worker starts on SUBTASKSTART_ID, reports
 * progress and errors to the recording owner, and ends its walk with a completion message. Items
 * must be added before the worker runs, and with rollback on a transaction must be open as well.
 * The last test checks the parsing of registry keys and values without a worker.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "install/InstallIni.h"
#include "install/InstallRegistry.h"
#include "install/Registry.h"
#include "platform/IniFile.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

class InstallItemsTest : public InstallFixture {
  protected:
    template <class T>
    std::optional<Message> Run() {
        // The worker is stopped and waited for before the result is returned, so nothing is still
        // writing when the test reads the files.
        auto worker = WorkerThread::Create<T>(TestRun());
        worker->SetOwner(owner);
        worker->Start();
        worker->Post(SUBTASKSTART_ID);
        auto end = owner->WaitFor(SUBTASKCOMPLETE_ID);
        worker->Quit();
        worker->WaitForever();
        return end;
    }
};

TEST_F(InstallItemsTest, IniItemsCreateFoldersAndReplaceValues) {
    dir.Write("cfg/app.ini",
              "; settings\r\n[Main]\r\nColor=red\r\nsize = 3\r\n\r\n[Other]\r\nSize=9\r\n");
    CUpdateFile& update = CUpdateFile::Instance();
    // Section and key names match without regard to case, so both this item and the next change
    // the line "size = 3" under [Main], first to 4 and then to 5.
    update.AddIni({P("cfg/app.ini"), "main", "SIZE", "4"});
    update.AddIni({P("cfg/app.ini"), "Main", "Size", "5"});
    update.AddIni({P("cfg/app.ini"), "New", "Key", "v"});
    update.AddIni({P("fresh/deep/new.ini"), "S", "K", "made"});
    auto end = Run<CInstallIni>();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->wParam, SUBTASK_INI);
    EXPECT_TRUE(owner->Only(ERROR_ID).empty());
    EXPECT_EQ(IniFile::Load(P("cfg/app.ini")).Get("MAIN", "size"), "5")
        << "the same key written twice keeps the last value";
    EXPECT_EQ(IniFile::Load(P("cfg/app.ini")).Get("Main", "Color"), "red");
    EXPECT_EQ(IniFile::Load(P("cfg/app.ini")).Get("Other", "Size"), "9");
    EXPECT_EQ(IniFile::Load(P("cfg/app.ini")).Get("New", "Key"), "v");
    EXPECT_EQ(IniFile::Load(P("fresh/deep/new.ini")).Get("S", "K"), "made");
    const std::string text = TempDir::Read(dir / "cfg/app.ini");
    // Searching for "ize" finds both "Size" and "size". The inner searches step past the first and
    // second hit, and a third hit would mean that a key was added instead of replaced.
    size_t first = text.find("ize");
    EXPECT_EQ(text.find("ize", text.find("ize", first + 1) + 1), std::string::npos)
        << "one Size key in Main and one in Other:\n"
        << text;
    // Searching backwards from position 0 can match only at the start of the text, so this tests
    // what the file begins with.
    EXPECT_EQ(text.rfind("; settings", 0), 0u) << "comments are kept";
}

TEST_F(InstallItemsTest, IniWriteFailuresReportWriteFile) {
    dir.Write("blocker", "a file where a folder should be");
    CUpdateFile::Instance().AddIni({P("blocker/sub/x.ini"), "S", "K", "v"});
    CUpdateFile::Instance().AddIni({P("ok.ini"), "S", "K", "v"});
    auto end = Run<CInstallIni>();
    ASSERT_TRUE(end);
    auto errors = owner->Only(ERROR_ID);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].wParam, ERROR_WRITEFILE);
    // Messages are read in order of arrival up to the error, so the last progress text before it
    // is left here.
    std::string nameBeforeError;
    for (const Message& m : owner->Messages()) {
        if (m.id == ERROR_ID)
            break;
        if (m.id == SUBTASKPROGRESS_ID)
            nameBeforeError = m.text;
    }
    EXPECT_EQ(nameBeforeError, "x.ini")
        << "the failing file is the current item when the error arrives";
    EXPECT_EQ(IniFile::Load(P("ok.ini")).Get("S", "K"), "v") << "the walk goes on after an error";
}

TEST_F(InstallItemsTest, RegistryItemsFollowTheTypeAndRootRules) {
    CUpdateFile& update = CUpdateFile::Instance();
    // The root is written in lower case on purpose; the values are read back below under the
    // upper-case name.
    const std::string key = "hkey_local_machine\\Software\\ItemsTest\\";
    update.AddRegistry({"string", key + "Name", "Kivora"});
    // A number is read from its leading digits: "42abc" gives 42, and "abc", which has none, gives
    // 0 and is still written.
    update.AddRegistry({"dword", key + "Digits", "42abc"});
    update.AddRegistry({"dword", key + "Letters", "abc"});
    update.AddRegistry({"String", key + "Capital", "x"});
    update.AddRegistry({"binary", key + "Blob", "01,ab,FF"});
    update.AddRegistry({"binary", key + "BadBlob", "0g"});
    update.AddRegistry({"string", "HKEY_SOMEWHERE\\Software\\ItemsTest\\X", "x"});
    // There is no key between the root and the value name, so the value is read back below with an
    // empty subkey.
    update.AddRegistry({"string", "HKEY_CURRENT_USER\\TopLevel", "at the root"});
    auto end = Run<CInstallRegistry>();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->wParam, SUBTASK_REGISTRY);

    CRegistry registry;
    ASSERT_TRUE(registry.OpenKey("HKEY_LOCAL_MACHINE", "Software\\ItemsTest"));
    EXPECT_EQ(registry.ReadValue("Name"), RegValue::FromString("Kivora"));
    EXPECT_EQ(registry.ReadValue("Digits"), RegValue::FromDword(42));
    EXPECT_EQ(registry.ReadValue("Letters"), RegValue::FromDword(0));
    EXPECT_FALSE(registry.ReadValue("Capital")) << "type names compare exactly";
    EXPECT_EQ(registry.ReadValue("Blob"), RegValue::FromBinary("\x01\xab\xff"));
    EXPECT_FALSE(registry.ReadValue("BadBlob"));
    EXPECT_FALSE(fs::exists(RegistryStore::Folder() + "HKEY_SOMEWHERE.reg"));
    ASSERT_TRUE(registry.OpenKey("HKEY_CURRENT_USER", ""));
    EXPECT_EQ(registry.ReadValue("TopLevel"), RegValue::FromString("at the root"));
    // Eight items with two reports each make 16, so the items that write nothing report their
    // progress as well.
    EXPECT_EQ(owner->Only(SUBTASKPROGRESS_ID).size(), 16u) << "start and end of each item";
}

TEST_F(InstallItemsTest, RegistryItemsAreBackedUpFirst) {
    CUpdateFile& update = CUpdateFile::Instance();
    update.enableRollback = true;
    ASSERT_TRUE(CInstallTransaction::Instance().Begin(0, TestRun()));
    CRegistry registry;
    ASSERT_TRUE(registry.CreateKey("HKEY_CURRENT_USER", "Software\\Backed"));
    ASSERT_TRUE(registry.WriteDword("N", 1));
    // Replaces a number by a text under the same name, so the backup must keep the old type along
    // with the old value.
    update.AddRegistry({"string", "HKEY_CURRENT_USER\\Software\\Backed\\N", "now text"});
    ASSERT_TRUE(Run<CInstallRegistry>());
    auto actions = CRestoreActionList::Run().Actions();
    ASSERT_EQ(actions.size(), 1u);
    // A cast to a reference throws when the undo step is of another kind, so no null check is
    // needed.
    EXPECT_EQ(dynamic_cast<const CRestoreActionRegistry&>(*actions[0]).previous,
              RegValue::FromDword(1));
}

TEST(RegistryTest, SplitsKeys) {
    // The first part is the root, returned in upper case, the last part is the value name, and
    // what lies between is the subkey. A root without a value name and an unknown root such as
    // HKCU are refused.
    auto p = CRegistry::SplitKey("hkey_current_user\\Software\\Example\\App\\Version");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->root, "HKEY_CURRENT_USER");
    EXPECT_EQ(p->subKey, "Software\\Example\\App");
    EXPECT_EQ(p->valueName, "Version");
    EXPECT_FALSE(CRegistry::SplitKey("HKEY_CURRENT_USER"));
    EXPECT_FALSE(CRegistry::SplitKey("HKCU\\Software\\V"));
    // 4294967296 is one more than 32 bits can hold, and the result stops at the largest value
    // instead of wrapping round to 0.
    EXPECT_EQ(CRegistry::ParseDword("4294967296"), 0xFFFFFFFFu);
    EXPECT_EQ(CRegistry::ParseBinary("0102ff"), std::string("\x01\x02\xff"));
    // Empty text is a valid value of no bytes, while single digits between commas are refused.
    EXPECT_EQ(CRegistry::ParseBinary(""), std::string());
    EXPECT_FALSE(CRegistry::ParseBinary("1,2"));
}

}  // namespace
}  // namespace kivora::test
