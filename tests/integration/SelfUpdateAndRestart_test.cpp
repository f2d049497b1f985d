// A self-update through the copier and the restart of a closed application,
// run by the real updater against a local nginx.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/CheckSigning.h"
#include "tests/support/UpdateRun.h"
#include "tests/support/WaitUntil.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test serves an update description, writes the settings and only then runs the updater,
// judging the result by its exit code, its log and the files left behind. The self-update test
// runs a copy of the updater and compares that file with the script packed here. The restart tests
// build a small program that appends a line to starts.txt at each start, so starts made by the
// test and by the updater are counted the same way. Effects that may come after the updater's exit
// are polled for.
std::string Zip(const std::string& name, const std::string& bytes) {
    TempDir src;
    fs::path file = src.Write(name, bytes);
    fs::permissions(file, static_cast<fs::perms>(0755), fs::perm_options::replace);
    RunChild({"/bin/sh", "-c", "cd '" + src.path().string() + "' && zip -q pkg.zip " + name});
    return TempDir::Read(src / "pkg.zip");
}

std::string Description(const std::string& general) {
    return "<UPDATEINFO><GENERAL><VERSION>2.0</VERSION>" + general + "</GENERAL></UPDATEINFO>";
}

TEST(SelfUpdateTest, TheCopierReplacesTheUpdaterWithTheSignedPackage) {
    UpdateRun run;
    ASSERT_TRUE(run.StartServer());
    CheckSigningKey key;
    const std::string newUpdater = "#!/bin/sh\necho the new updater\n";
    const std::string package =
        run.Server().AddFile("updater-9.zip", Zip("kivoraupdater", newUpdater));
    key.SignFile(package);
    run.Server().AddFile("SelfUpdate.xml", "<SELFUPDATE><VERSION>9.9.9.9</VERSION><LOCATION>" +
                                               run.Server().Url("updater-9.zip") +
                                               "</LOCATION></SELFUPDATE>");
    run.ServeDescription(Description("<SELFUPDATE>true</SELFUPDATE>"));
    run.WriteSettings("TestApp", "1.0", "SELECTORKEY=" + key.PublicBase64() + "\r\n");
    // The run overwrites its own executable, so it works on a copy and the built updater stays
    // intact for other tests.
    const std::string copy = run.UpdaterFolder() + "kivoraupdater";
    fs::copy_file(UpdaterBinary(), copy);

    ChildResult r =
        run.RunProgram(copy, {"-appname", "TestApp", "-mode", "hidden", "-selfupdatelocation",
                              run.Server().Url("SelfUpdate.xml")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Exit code 0 doesn't prove the file is already replaced, so this polls for up to 20 seconds;
    // comparing the whole content keeps a half-written file from passing.
    EXPECT_TRUE(WaitUntil([&] { return UpdateRun::Read(copy) == newUpdater; }, 20s))
        << "the updater was not replaced\n"
        << run.Log();
}

// A program (not a script, so the process list knows it by its own name)
// that notes each start and runs until a stop file appears or its folder is
// gone. Its name is unique: processes are found by name machine-wide.
std::string BuildApp(const std::string& folder, const std::string& program) {
    TempDir src;
    // The folder is pasted into C string literals, so it must end with a slash and hold no quotes
    // or backslashes. The loop ends by itself after 1200 waits of 50 ms, about a minute, so a
    // forgotten instance can't run on forever.
    src.Write("app.c", R"(#include <stdio.h>
#include <unistd.h>
int main(void) {
    FILE* f = fopen(")" + folder +
                           R"(starts.txt", "a");
    if (f) { fprintf(f, "started\n"); fclose(f); }
    for (int i = 0; i < 1200 && access(")" +
                           folder + R"(stop", F_OK) != 0 &&
                    access(")" +
                           folder + R"(", F_OK) == 0; ++i) usleep(50000);
    return 0;
}
)");
    fs::create_directories(fs::path(program).parent_path());
    RunChild({"/usr/bin/cc", (src / "app.c").string(), "-o", program});
    return program;
}

// Counts line ends, one per start: "started\nstarted\n" gives 2.
int Starts(const UpdateRun& run) {
    std::string text = UpdateRun::Read(run.AppFolder() + "starts.txt");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class RestartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(run_.StartServer());
        // The folder's trailing slash makes parent_path() drop only the slash: "/tmp/x1/" gives
        // "bin/kvapp-x1". This must precede BuildApp, which compiles to AppProgram().
        run_.SetAppProgram("bin/kvapp-" +
                           fs::path(run_.AppFolder()).parent_path().filename().string());
        app_ = BuildApp(run_.AppFolder(), run_.AppProgram());
        ASSERT_TRUE(fs::exists(app_));
        run_.ServeDescription(Description(
            "<CLOSEAPPLICATION>restart</CLOSEAPPLICATION><SELFUPDATE>false</SELFUPDATE>"));
        run_.WriteSettings("TestApp", "1.0");
    }
    void TearDown() override {
        // The stop file comes before the wait, which could otherwise block until the program's own
        // time limit. It also ends an instance the updater started, which waitpid here can't
        // reach.
        run_.AddAppFile("stop", "");
        if (child_ > 0) {
            waitpid(child_, nullptr, 0);
        }
    }

    UpdateRun run_;
    std::string app_;
    // Above zero only while a forked child is still to be reaped.
    pid_t child_ = -1;
};

TEST_F(RestartTest, AnApplicationTheUpdaterClosedIsStartedAgain) {
    child_ = fork();
    if (child_ == 0) {
        execl(app_.c_str(), app_.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the forked copy from running the test process's
        // exit handlers.
        _exit(127);
    }
    // A returned fork doesn't mean the program runs yet; its first line in starts.txt does.
    ASSERT_TRUE(WaitUntil([&] { return Starts(run_) == 1; }, 20s));
    ChildResult r = run_.Run({"-appname", "TestApp", "-mode", "hidden"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int status = 0;
    EXPECT_EQ(waitpid(child_, &status, 0), child_);
    // Already reaped, so TearDown must not wait for this pid again.
    child_ = -1;
    // A program that ended through the stop file or its time limit would have exited normally,
    // without a signal.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the updater closes the running application";
    EXPECT_TRUE(WaitUntil([&] { return Starts(run_) == 2; }, 20s)) << run_.Log();
    EXPECT_NE(run_.Log().find("restart application (" + app_ + ")"), std::string::npos);
}

TEST_F(RestartTest, AnApplicationThatWasNotRunningIsNotStarted) {
    ChildResult r = run_.Run({"-appname", "TestApp", "-mode", "hidden"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(run_.Log().find("restart application ("), std::string::npos) << run_.Log();
    std::this_thread::sleep_for(300ms);  // a wrong start would have noted itself by now
    EXPECT_EQ(Starts(run_), 0);
}

}  // namespace
}  // namespace kivora::test
