// Every kind of change, alone and overlapping others, installed and then
// rolled back: the application folder must come back byte for byte, with its
// modes, links and folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "install/Install.h"
#include "install/Rollback.h"
#include "platform/FileAttributes.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestRun.h"
#include "tests/support/TreeSnapshot.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// The helpers are public because the case functions below are free functions and lambdas that get
// the fixture by reference.
class InstallUndoTest : public InstallFixture {
  public:
    // Runs one task under an owner of its own, so messages of an earlier task cannot be taken for
    // this one's. Returns the completion or error message, or nothing if neither arrives within 30
    // s.
    std::optional<Message> RunTask(const std::shared_ptr<WorkerThread>& task) {
        auto taskOwner = WorkerThread::Create<RecordingOwner>();
        taskOwner->Start();
        task->SetOwner(taskOwner);
        task->Start();
        task->Post(COMMAND_ID, COMMAND_START);
        auto end = taskOwner->WaitForAny({TASKCOMPLETE_ID, ERROR_ID}, 30s);
        // Posted whatever the outcome, because the wait that follows has no time limit. The owner
        // is stopped last, so it is still there for what the task posts while ending.
        task->Post(COMMAND_ID, COMMAND_FINISH);
        task->WaitForever();
        taskOwner->Quit();
        taskOwner->WaitForever();
        return end;
    }
    // Sets exactly these bits: 0444 takes the write permission from the owner too.
    void Mode(const std::string& name, int mode) {
        fs::permissions(dir / name, static_cast<fs::perms>(mode), fs::perm_options::replace);
    }
    FileAction Copy(const std::string& from, const std::string& to) const {
        FileAction a;
        a.type = FileAction::kCopy;
        a.oldLocation = P(from);
        a.newLocation = P(to);
        a.overwrite = true;
        return a;
    }
    FileAction At(FileActionKind type, const std::string& location, uint32_t attributes = 0) const {
        FileAction a;
        a.type = type;
        a.location = P(location);
        a.attributes = attributes;
        return a;
    }
    // The archive goes into `location` and the target folder into `destination`, unlike a copy,
    // which uses oldLocation and newLocation.
    FileAction Unzip(const std::string& zip, const std::string& to) const {
        FileAction a = At(FileAction::kUnzip, zip);
        a.destination = P(to);
        return a;
    }
};

// The folder is passed beside the fixture because `dir` is protected there and the case functions
// are not members.
struct UndoCase {
    const char* what;
    std::function<void(InstallUndoTest&, TempDir&)> installed;  // the tree before the update
    std::function<std::vector<FileAction>(InstallUndoTest&, TempDir&)> update;
    // Null for a case without INI items. As a plain function pointer it takes only lambdas without
    // captures.
    std::vector<CIniData> (*ini)(const TempDir&) = nullptr;
};

// The package used by the cases: bin/tool (executable), lib/ with a file,
// and a new folder data/.
void MakePackage(const TempDir& dir) {
    // Only bin/ has a folder entry of its own. lib/ and data/new/ appear just as parts of file
    // names, so unpacking has to make missing folders itself.
    ASSERT_TRUE(MakeZip(P(dir, "pkg.zip"),
                        {{.name = "bin/", .folder = true, .unixMode = S_IFDIR | 0755},
                         {.name = "bin/tool", .data = "tool 2", .unixMode = S_IFREG | 0755},
                         {.name = "lib/core.so", .data = "core 2", .unixMode = S_IFREG | 0644},
                         {.name = "data/new/x.txt", .data = "x", .unixMode = S_IFREG | 0600}}));
    dir.Write("new/readme", "readme 2");
}

// Builds a tree with details a careless rollback would lose: read-only modes, a relative link, an
// empty folder and a file the package does not name. The package and new/ lie outside app/, so
// they are not part of the snapshot.
void InstalledApp(InstallUndoTest& t, TempDir& dir) {
    dir.Write("app/bin/tool", "tool 1");
    t.Mode("app/bin/tool", 0755);
    dir.Write("app/lib/core.so", "core 1");
    dir.Write("app/lib/untouched.so", "kept");
    t.Mode("app/lib/untouched.so", 0444);
    dir.Write("app/readme", "readme 1");
    t.Mode("app/readme", 0444);
    dir.Write("app/app.ini", "[Main]\r\nGreeting=1.0\r\n");
    fs::create_symlink("core.so", dir / "app/lib/current.so");
    fs::create_directories(dir / "app/empty");
    MakePackage(dir);
}

// The actions of a case run in the order listed. Where two of them touch one path, the rollback
// has to reach the state before the first, not the one between them.
const UndoCase kCases[] = {
    {"a copy over a read-only file and one into new folders", InstalledApp,
     [](InstallUndoTest& t, TempDir&) {
         // The first copy replaces a file with mode 0444. The second makes docs/ and docs/en/,
         // which have to disappear again with the file.
         return std::vector<FileAction>{t.Copy("new/readme", "app/readme"),
                                        t.Copy("new/readme", "app/docs/en/readme")};
     }},
    {"an unzip over a folder it names only in part", InstalledApp,
     [](InstallUndoTest& t, TempDir&) {
         return std::vector<FileAction>{t.Unzip("pkg.zip", "app")};
     }},
    {"an unzip, then a copy into its destination", InstalledApp,
     [](InstallUndoTest& t, TempDir&) {
         // core.so goes from "core 1" to "core 2" to "readme 2"; the rollback has to end at "core
         // 1".
         return std::vector<FileAction>{t.Unzip("pkg.zip", "app"),
                                        t.Copy("new/readme", "app/lib/core.so")};
     }},
    {"a copy, then an unzip over the copied file", InstalledApp,
     [](InstallUndoTest& t, TempDir&) {
         return std::vector<FileAction>{t.Copy("new/readme", "app/lib/core.so"),
                                        t.Unzip("pkg.zip", "app")};
     }},
    {"the same file copied twice", InstalledApp,
     [](InstallUndoTest& t, TempDir& dir) {
         dir.Write("new/other", "other");
         return std::vector<FileAction>{t.Copy("new/readme", "app/readme"),
                                        t.Copy("new/other", "app/readme")};
     }},
    {"attributes of a replaced file and of an untouched one", InstalledApp,
     [](InstallUndoTest& t, TempDir&) {
         return std::vector<FileAction>{
             t.Unzip("pkg.zip", "app"),
             t.At(FileAction::kSetFileAttr, "app/bin/tool", FileAttributes::kReadOnly),
             t.At(FileAction::kSetFileAttr, "app/lib/untouched.so", FileAttributes::kNormal),
             t.At(FileAction::kSetFileAttr, "app/readme", FileAttributes::kNormal)};
     }},
    {"a delete and an INI item inside the unzip's destination", InstalledApp,
     [](InstallUndoTest& t, TempDir&) {
         // bin/tool is replaced and then deleted, and still has to come back as "tool 1" with mode
         // 0755.
         return std::vector<FileAction>{t.Unzip("pkg.zip", "app"),
                                        t.At(FileAction::kDelete, "app/lib/untouched.so"),
                                        t.At(FileAction::kDelete, "app/bin/tool")};
     },
     [](const TempDir& dir) {
         // The first item edits an existing file. The second makes a file in a folder that exists
         // only since the unzip, so both have to go.
         return std::vector<CIniData>{{P(dir, "app/app.ini"), "Main", "Greeting", "2.0"},
                                      {P(dir, "app/data/new/made.ini"), "S", "K", "v"}};
     }},
    {"an entry over a link, and a file deleted where a folder is unzipped",
     [](InstallUndoTest& t, TempDir& dir) {
         InstalledApp(t, dir);
         fs::remove(dir / "app/lib/core.so");
         // The package has an entry with this link's name. Writing through the link would change
         // untouched.so, so the entry has to take the place of the link, and the rollback has to
         // bring the link back.
         fs::create_symlink("untouched.so", dir / "app/lib/core.so");
         dir.Write("app/data", "a file named like the package's folder");
     },
     [](InstallUndoTest& t, TempDir&) {
         // The delete has to come first, because the unzip needs a folder where this file stands.
         return std::vector<FileAction>{t.At(FileAction::kDelete, "app/data"),
                                        t.Unzip("pkg.zip", "app")};
     }},
};

TEST_F(InstallUndoTest, ARollbackBringsBackTheTreeExactly) {
    for (const UndoCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases share one test folder and one update description, so both are emptied before
        // each round; otherwise a case would start from what the last one left.
        fs::remove_all(dir / "app");
        CUpdateFile::Instance().Clear();
        CUpdateFile& update = CUpdateFile::Instance();
        update.enableRollback = true;
        update.selfUpdate = false;
        c.installed(*this, dir);
        CFileData file;
        file.name = "case";
        file.actions = c.update(*this, dir);
        update.AddFile(file);
        if (c.ini) {
            for (const CIniData& item : c.ini(dir)) {
                update.AddIni(item);
            }
        }
        const TreeSnapshot before = TreeSnapshot::Of(P("app"));

        auto installed = RunTask(WorkerThread::Create<CInstall>(TestRun()));
        ASSERT_TRUE(installed);
        EXPECT_EQ(installed->id, TASKCOMPLETE_ID) << installed->text;
        // Guards against a case that proves nothing: an update without effect would make the
        // comparison after the rollback pass trivially.
        EXPECT_FALSE(TreeSnapshot::Of(P("app")) == before) << "the update changed nothing";

        // The rollback task is given no list of changes; it works from what the install left
        // behind, so nothing may be reset between the two runs.
        auto rolledBack = RunTask(WorkerThread::Create<CRollback>());
        ASSERT_TRUE(rolledBack);
        EXPECT_EQ(rolledBack->wParam, TASK_ROLLBACK);
        EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(P("app"))));
    }
}

}  // namespace
}  // namespace kivora::test
