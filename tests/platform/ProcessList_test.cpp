/*
 * Checks which running processes are matched to a program path. The fixture puts copies of the
 * shell and small scripts into a temporary folder, RunningProgram starts them, and the pids found
 * by ProcessList are compared with those started. Covered are paths that differ in spelling,
 * scripts run by an interpreter, and processes of another user.
 */
#include "platform/ProcessList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/RunningProgram.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Lists(const std::vector<ProcessEntry>& found, pid_t pid) {
    return std::any_of(found.begin(), found.end(),
                       [pid](const ProcessEntry& e) { return e.pid == pid; });
}

class ProcessListTest : public ::testing::Test {
  protected:
    // A copy of the shell under `name`, executable.
    std::string Program(const std::string& name) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        // A real copy gives each program an executable file of its own; links to /bin/sh would all
        // lead to the same one.
        fs::copy_file("/bin/sh", path);
        fs::permissions(path,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        return path.string();
    }
    // The script loops with short sleeps so that it is still running when the list is read.
    std::string Script(const std::string& name, const std::string& shebang) {
        const fs::path path = dir_.Write(name, shebang + "\nwhile :; do sleep 0.05; done\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    static std::vector<std::string> Loop(const std::string& program) {
        return test::RunningProgram::Looping(program);
    }

    test::TempDir dir_;
};

TEST_F(ProcessListTest, FindsOnlyTheProcessesThatRunThatVeryProgram) {
    const std::string app = Program("app/bin/sampleapp");
    const std::string other = Program("other/SAMPLEAPP");
    const std::string sameName = Program("elsewhere/sampleapp");
    fs::create_symlink(app, dir_ / "link-to-app");
    // a and b share one file, c differs from it in folder and letter case, and d has the same file
    // name in another folder.
    test::RunningProgram a(Loop(app)), b(Loop(app)), c(Loop(other)), d(Loop(sameName));

    // Rows name pids that must and must not appear. Links and ".." lead to the same file and find
    // a, while a bare name or a path in the wrong case finds none of the listed pids.
    struct Case {
        std::string program;
        std::vector<pid_t> listed, notListed;
    } cases[] = {
        {app, {a.Pid(), b.Pid()}, {c.Pid(), d.Pid()}},
        {(dir_ / "link-to-app").string(), {a.Pid(), b.Pid()}, {c.Pid(), d.Pid()}},
        {dir_.str() + "app/bin/../bin/sampleapp", {a.Pid()}, {c.Pid()}},
        {other, {c.Pid()}, {a.Pid(), d.Pid()}},
        {dir_.str() + "app/bin/SAMPLEAPP", {}, {a.Pid(), c.Pid()}},  // no such file
        {"sampleapp", {}, {a.Pid(), d.Pid()}},
    };
    for (const Case& k : cases) {
        const std::vector<ProcessEntry> found = ProcessList::FindByProgram(k.program);
        for (pid_t pid : k.listed) {
            EXPECT_TRUE(Lists(found, pid)) << k.program << " misses " << pid;
        }
        for (pid_t pid : k.notListed) {
            EXPECT_FALSE(Lists(found, pid)) << k.program << " lists " << pid;
        }
    }
    EXPECT_TRUE(ProcessList::AskToClose(a.Pid()));
    // To kill, 0 and negative numbers stand for groups of processes, so such values must be
    // refused rather than passed on.
    EXPECT_FALSE(ProcessList::AskToClose(0)) << "never a process group";
    EXPECT_FALSE(ProcessList::ForceEnd(-1)) << "never every process";
}

TEST_F(ProcessListTest, AScriptIsFoundThroughItsInterpreter) {
    const std::string direct = Script("app/direct.sh", "#!/bin/sh");
    // Here env replaces itself with sh -e, so the running process is again a shell with the script
    // among its arguments, but after an option.
    const std::string viaEnv = Script("app/env.sh", "#!/usr/bin/env -S sh -e");
    const std::string idle = Script("app/idle.sh", "#!/bin/sh");
    test::RunningProgram a({direct}), b({viaEnv});
    // The same interpreter running something else is not the script.
    test::RunningProgram shell({"/bin/sh", "-c", "while :; do sleep 0.05; done", direct});

    EXPECT_TRUE(Lists(ProcessList::FindByProgram(direct), a.Pid()));
    EXPECT_FALSE(Lists(ProcessList::FindByProgram(direct), b.Pid()));
    EXPECT_FALSE(Lists(ProcessList::FindByProgram(direct), shell.Pid()));
    EXPECT_TRUE(Lists(ProcessList::FindByProgram(viaEnv), b.Pid()));
    // This script was never started, so its existence alone must not produce an entry.
    EXPECT_TRUE(ProcessList::FindByProgram(idle).empty());
}

TEST_F(ProcessListTest, AnotherUsersProcessIsNeverListed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running a program as another user needs root";
    }
    const std::string app = Program("app/bin/sampleapp");
    test::RunningProgram mine(Loop(app)), theirs(Loop(app), 65534);
    // Makes sure the other user's process already runs this very file; otherwise its absence from
    // the list could come from a different executable and prove nothing about the owner.
    ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(theirs.Pid()) + "/exe"),
              fs::canonical(app));
    const std::vector<ProcessEntry> found = ProcessList::FindByProgram(app);
    EXPECT_TRUE(Lists(found, mine.Pid()));
    EXPECT_FALSE(Lists(found, theirs.Pid()));
    // The full snapshot leaves out other users' processes too, not just the search by program.
    EXPECT_FALSE(Lists(ProcessList::Snapshot(), theirs.Pid()));
}

}  // namespace
}  // namespace kivora
