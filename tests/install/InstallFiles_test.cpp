/*
 * Drives the CInstallFiles worker through copy, delete, run, unzip, attribute and register actions
 * on real files. A test fills the shared CUpdateFile instance with file entries, then Run starts
 * the worker and returns the first completion or error message. Questions from the worker go to
 * the recording owner, whose callback posts the answers back. Afterwards the tests compare the
 * files on disk, the recorded messages and, with rollback on, the list of undo steps. Entries must
 * be added before Run, since the worker starts its walk there.
 */
#include "install/InstallFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "description/RestoreInfo.h"
#include "install/InstallTransaction.h"
#include "install/SubTaskProgress.h"
#include "platform/FileAttributes.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/support/TestRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

FileAction Action(FileActionKind type) {
    FileAction a;
    a.type = type;
    return a;
}

// With overwrite false, an existing target is kept and the action still succeeds.
FileAction CopyAction(const std::string& from, const std::string& to, bool overwrite) {
    FileAction a = Action(FileAction::kCopy);
    a.oldLocation = from;
    a.newLocation = to;
    a.overwrite = overwrite;
    return a;
}

FileAction LocationAction(FileActionKind type, const std::string& location, bool askUser = false) {
    FileAction a = Action(type);
    a.location = location;
    a.askUser = askUser;
    return a;
}

// Appends to the shared update description, so the order of calls is the order in which the worker
// handles the entries. An entry with needsUpdate false is neither carried out nor counted in the
// total steps.
void AddFile(const std::string& name, std::vector<FileAction> actions, bool needsUpdate = true) {
    CFileData file;
    file.name = name;
    file.actions = std::move(actions);
    file.needsUpdate = needsUpdate;
    CUpdateFile::Instance().AddFile(file);
}

// Builds a component library whose DllRegisterServer returns `result` and
// leaves a marker file; empty when there is no compiler.
std::string BuildComponent(const TempDir& dir, const std::string& name, int result) {
    // The marker file proves that the function was really called, whatever value it returns.
    const std::string marker = P(dir, name + ".registered");
    const auto source =
        dir.Write(name + ".c",
                  "#include <stdio.h>\nint DllRegisterServer(void) { FILE* f = fopen(\"" + marker +
                      "\", \"w\"); if (f) fclose(f); return " + std::to_string(result) + "; }\n");
    const std::string lib = P(dir, "lib" + name + ".so");
    const std::string cmd =
        "cc -shared -fPIC -o '" + lib + "' '" + source.string() + "' 2>/dev/null";
    // A compiler that is missing and one that fails both give a nonzero status, so either leads to
    // the empty string.
    return std::system(cmd.c_str()) == 0 ? lib : std::string();
}

// Keeps the worker in a member, so that a test can still read its step total after Run and
// TearDown can stop its thread before the base fixture cleans up.
class InstallFilesTest : public InstallFixture {
  protected:
    // Runs the sub-thread until it completes or reports an error.
    std::optional<Message> Run(
        std::function<void(RecordingOwner&, const Message&, WorkerThread&)> answer = {}) {
        files = WorkerThread::Create<CInstallFiles>(TestRun());
        // The weak pointer keeps the owner's callback from extending the worker's life. A message
        // that arrives after the worker is gone is simply not answered.
        std::weak_ptr<WorkerThread> weak = files;
        // Set before the worker starts, so that its first question already finds the callback in
        // place.
        owner->onMessage = [answer, weak](RecordingOwner& o, const Message& m) {
            if (auto f = weak.lock(); f && answer)
                answer(o, m, *f);
        };
        files->SetOwner(owner);
        files->Start();
        files->Post(SUBTASKSTART_ID);
        auto end = owner->WaitForAny({SUBTASKCOMPLETE_ID, ERROR_ID});
        return end;
    }
    void TearDown() override {
        if (files) {
            files->Quit();
            files->WaitForever();
        }
        InstallFixture::TearDown();
    }
    std::shared_ptr<CInstallFiles> files;
};

TEST_F(InstallFilesTest, CopiesWithOverwriteRulesAndSkipsFilesNotNeeded) {
    dir.Write("new/a.txt", "new a");
    dir.Write("new/b.txt", "new b");
    dir.Write("app/a.txt", "old a");
    dir.Write("app/b.txt", "old b");
    // Without the reset of this attribute, replacing the target would not be allowed, although
    // overwrite is true.
    FileAttributes::Set(P("app/b.txt"), FileAttributes::kReadOnly);
    AddFile("a.txt", {CopyAction(P("new/a.txt"), P("app/a.txt"), false)});
    AddFile("b.txt", {CopyAction(P("new/b.txt"), P("app/b.txt"), true)});
    AddFile("skipped", {CopyAction(P("new/a.txt"), P("app/skipped.txt"), true)}, false);
    auto end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    EXPECT_EQ(end->wParam, SUBTASK_FILES);
    EXPECT_EQ(TempDir::Read(dir / "app/a.txt"), "old a") << "OVERWRITE false keeps the target";
    EXPECT_EQ(TempDir::Read(dir / "app/b.txt"), "new b")
        << "a read-only target is reset and replaced";
    EXPECT_FALSE(fs::exists(dir / "app/skipped.txt"));
    auto progress = owner->Only(SUBTASKPROGRESS_ID);
    ASSERT_FALSE(progress.empty());
    // The item name joins the entry's name with the kind of action in brackets.
    EXPECT_EQ(SubTaskProgress::FromMessage(progress.front()).itemName, "a.txt (copy)");
    // The total is the planned weight: a.txt counts its 10 even though its existing target is
    // kept.
    EXPECT_EQ(files->TotalSteps(), 20)
        << "two copies of weight 10; the skipped file does not count";
}

TEST_F(InstallFilesTest, DeleteAsksWhenToldAndLeavesFolders) {
    dir.Write("app/yes.txt", "y");
    dir.Write("app/no.txt", "n");
    dir.Write("app/quiet.txt", "q");
    fs::create_directories(dir / "app/folder");
    // Four deletes in one entry: the first two ask the user, the last two run without a question,
    // which is why two questions are expected below.
    AddFile("f", {LocationAction(FileAction::kDelete, P("app/yes.txt"), true),
                  LocationAction(FileAction::kDelete, P("app/no.txt"), true),
                  LocationAction(FileAction::kDelete, P("app/quiet.txt")),
                  LocationAction(FileAction::kDelete, P("app/folder"))});
    auto end = Run([](RecordingOwner&, const Message& m, WorkerThread& files) {
        if (m.id == QUESTION_ID) {
            // The question's text is the path of the file, so the answer can depend on it: yes for
            // yes.txt and no for the other file.
            const bool yes = m.text.find("yes.txt") != std::string::npos;
            // The answer repeats the question's kind from wParam and puts the user's choice in
            // lParam.
            files.Post(QUESTIONANSWER_ID, m.wParam, yes ? ANSWER_YES : ANSWER_NO);
        }
    });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    auto questions = owner->Only(QUESTION_ID);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].wParam, QUESTION_DELETEFILE);
    EXPECT_EQ(questions[0].text, P("app/yes.txt"));
    EXPECT_FALSE(fs::exists(dir / "app/yes.txt"));
    EXPECT_TRUE(fs::exists(dir / "app/no.txt"));
    EXPECT_FALSE(fs::exists(dir / "app/quiet.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "app/folder")) << "a folder is not removed";
}

TEST_F(InstallFilesTest, RunsWithoutAShellAndWaits) {
    // The script writes one bracketed line per argument, so the file shows exactly where each
    // argument begins and ends.
    const auto script =
        dir.Write("bin/tool.sh",
                  "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(pwd)/args.txt\"\n");
    fs::permissions(script, fs::perms::owner_all);
    FileAction run = LocationAction(FileAction::kRun, script.string());
    // Splitting at the space outside the quotes gives two arguments, "two words" and "$HOME;rm". A
    // shell would have expanded $HOME and taken the semicolon as the start of another command.
    run.parameters = "\"two words\" $HOME;rm";
    // Without waiting, the completion message could arrive before the script has written args.txt.
    run.wait = true;
    AddFile("tool", {run});
    auto end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    EXPECT_EQ(TempDir::Read(dir / "bin/args.txt"), "[two words]\n[$HOME;rm]\n")
        << "split into arguments, nothing expanded, run in the program's folder, waited for";
}

TEST_F(InstallFilesTest, RunOfAWebAddressSkipsTheExistenceCheck) {
    // A stand-in for the desktop's opener records what it was asked to open.
    const auto opener =
        dir.Write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > \"" + P("opened.txt") + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    // Copied into a string first, because the pointer from getenv may become invalid once setenv
    // changes the variable.
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", (P("bin") + ":" + oldPath).c_str(), 1);
    FileAction run = LocationAction(FileAction::kRun, "www.example.com/update");
    run.wait = true;
    AddFile("page", {run});
    auto end = Run();
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    EXPECT_EQ(TempDir::Read(dir / "opened.txt"), "www.example.com/update\n");
}

TEST_F(InstallFilesTest, RunOfAMissingProgramStopsWithFileNotFound) {
    AddFile("tool", {LocationAction(FileAction::kRun, P("bin/missing"))});
    // A second entry after the failing one makes a continued walk visible: if the worker went on,
    // it would reach the completion message.
    AddFile("later", {LocationAction(FileAction::kDelete, P("never"))});
    auto end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, ERROR_ID);
    EXPECT_EQ(end->wParam, ERROR_FILENOTFOUND);
    EXPECT_EQ(end->lParam, 0);
    EXPECT_FALSE(owner->WaitFor(SUBTASKCOMPLETE_ID, 100ms)) << "the walk stops";
}

TEST_F(InstallFilesTest, UnzipsIntoTheDestinationAndSetsAttributes) {
    const std::string zip = P("pkg.zip");
    // The folder entry counts as a step like the two files, so the archive adds three steps to the
    // total.
    ASSERT_TRUE(MakeZip(zip, {{.name = "lib/", .folder = true},
                              {.name = "lib/x.so", .data = "x", .unixMode = S_IFREG | 0755},
                              {.name = "readme", .data = "r"}}));
    FileAction unzip = LocationAction(FileAction::kUnzip, zip);
    unzip.destination = P("app/");
    FileAction attr = LocationAction(FileAction::kSetFileAttr, P("app/readme"));
    attr.attributes = FileAttributes::kReadOnly;
    // The order matters, because the readme whose attributes are set comes out of the archive
    // unpacked just before.
    AddFile("pkg", {unzip, attr});
    auto end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    EXPECT_EQ(TempDir::Read(dir / "app/lib/x.so"), "x");
    EXPECT_EQ(ModeOf(dir / "app/lib/x.so"), 0755);
    // Masked with the read-only bit, so other attributes that the file may carry do not affect the
    // check.
    EXPECT_EQ(FileAttributes::Get(P("app/readme")) & FileAttributes::kReadOnly,
              FileAttributes::kReadOnly);
    EXPECT_EQ(files->TotalSteps(), 4) << "three entries and one attribute step";
    auto last = SubTaskProgress::FromMessage(owner->Only(SUBTASKPROGRESS_ID).back());
    EXPECT_EQ(last.itemName, "pkg (set file attributes)");
}

TEST_F(InstallFilesTest, AMaliciousArchiveStopsWithTheUnzipError) {
    const std::string zip = P("evil.zip");
    // Seen from app/, the two ".." parts lead to the folder above the temporary one, which is
    // where the check below looks for the file.
    ASSERT_TRUE(MakeZip(
        zip, {{.name = "ok.txt", .data = "ok"}, {.name = "../../escape.txt", .data = "x"}}));
    FileAction unzip = LocationAction(FileAction::kUnzip, zip);
    unzip.destination = P("app/");
    AddFile("evil", {unzip});
    auto end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, ERROR_ID);
    EXPECT_EQ(end->wParam, ERROR_UNZIPFILE);
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));

    CUpdateFile::Instance().Clear();
    // A new owner has no recorded messages, so the error of the first run cannot be taken for the
    // result of the second.
    owner = WorkerThread::Create<RecordingOwner>();
    owner->Start();
    FileAction missing = LocationAction(FileAction::kUnzip, P("missing.zip"));
    missing.destination = P("app/");
    AddFile("missing", {missing});
    // Run replaces the pointer in files, and TearDown stops just the worker held there, so the
    // first worker has to be stopped here.
    files->Quit();
    files->WaitForever();
    end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->wParam, ERROR_UNZIPFILE);
}

TEST_F(InstallFilesTest, RegistersAndReportsAFailureTheUserAskedFor) {
    const std::string good = BuildComponent(dir, "good", 0);
    const std::string bad = BuildComponent(dir, "bad", -1);
    if (good.empty() || bad.empty()) {
        GTEST_SKIP() << "no C compiler to build the test components";
    }
    AddFile("good", {LocationAction(FileAction::kRegister, good)});
    // This component returns -1, which counts as a failed registration. As askUser is set, the
    // user is asked first and told the result afterwards; the good component does both silently.
    AddFile("bad", {LocationAction(FileAction::kRegister, bad, true)});
    auto end = Run([](RecordingOwner&, const Message& m, WorkerThread& files) {
        if (m.id == QUESTION_ID)
            files.Post(QUESTIONANSWER_ID, m.wParam, ANSWER_YES);
        // The result report is answered with CONTINUE_ID, after which the walk goes on to its
        // completion.
        if (m.id == REGISTERRESULT_ID)
            files.Post(CONTINUE_ID);
    });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    EXPECT_TRUE(fs::exists(dir / "good.registered"));
    // The function in the failing component ran too; its return value alone made the registration
    // fail.
    EXPECT_TRUE(fs::exists(dir / "bad.registered"));
    auto questions = owner->Only(QUESTION_ID);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].wParam, QUESTION_REGISTERFILE);
    auto results = owner->Only(REGISTERRESULT_ID);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].wParam, 0);
}

TEST_F(InstallFilesTest, BacksUpEveryChangeWhenRollbackIsOn) {
    CUpdateFile::Instance().enableRollback = true;
    // The transaction has to be open before the worker runs, as the undo steps are recorded while
    // the files are being changed.
    ASSERT_TRUE(CInstallTransaction::Instance().Begin(0, TestRun()));
    dir.Write("new/a.txt", "v2");
    dir.Write("new/a3.txt", "v3");
    dir.Write("app/a.txt", "v1");
    const std::string zip = P("pkg.zip");
    ASSERT_TRUE(MakeZip(zip, {{.name = "f.txt", .data = "f"}}));
    FileAction unzip = LocationAction(FileAction::kUnzip, zip);
    unzip.destination = P("plugins");
    // The file app/a.txt goes from v1 to v2 to v3, and app/created.txt and the plugins folder do
    // not exist beforehand. Undoing this takes three steps for four actions, because the second
    // copy to a.txt adds none.
    AddFile("a.txt", {CopyAction(P("new/a.txt"), P("app/a.txt"), true),
                      CopyAction(P("new/a3.txt"), P("app/a.txt"), true),
                      CopyAction(P("new/a.txt"), P("app/created.txt"), true), unzip});
    auto end = Run();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->id, SUBTASKCOMPLETE_ID);
    EXPECT_EQ(TempDir::Read(dir / "app/a.txt"), "v3");

    auto actions = CRestoreActionList::Run().Actions();
    ASSERT_EQ(actions.size(), 3u);
    // The cast gives null for an undo step of another kind, so the assertion checks the kind as
    // well as guarding the reads below.
    auto* copy = dynamic_cast<const CRestoreActionCopy*>(actions[0].get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->to, P("app/a.txt"));
    EXPECT_EQ(TempDir::Read(copy->from), "v1")
        << "the backup holds the file from before the first copy";
    auto* created = dynamic_cast<const CRestoreActionDelete*>(actions[1].get());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path, P("app/created.txt"));
    auto* folder = dynamic_cast<const CRestoreActionDelete*>(actions[2].get());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, P("plugins")) << "an unzip into a new folder is undone by deleting it";
}

}  // namespace
}  // namespace kivora::test
