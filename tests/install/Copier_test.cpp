/*
 * Runs the placed copier program on files in a temporary folder and checks the resulting bytes,
 * the exit code and the printed text. The fixture places the copier and writes a new and an old
 * program file before each test. One route starts the copier through ProcessLauncher with a
 * parameter string, the other through a shell command whose output is captured.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/PathResolver.h"
#include "install/SelfUpdatePlacement.h"
#include "platform/ProcessLauncher.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// Runs a command line (test-built, single-quoted paths) and collects its output.
RunResult RunCommand(const std::string& command) {
    RunResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // If the pipe cannot be opened, the result keeps exit code -1, the same value that a run ended
    // by a signal gets below.
    if (!pipe)
        return r;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        r.output.append(buffer, n);
    int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class CopierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("KIVORA_COPIER_WAIT_MS", "0", 1);
        ASSERT_TRUE(CSelfUpdatePlacement::PlaceCopier());
        copier = CPathResolver::Instance().CopierPath();
        // Both folder names contain a space, so splitting the arguments without regard to the
        // quotes would break the paths.
        dir.Write("new build/kivoraupdater", "new updater");
        dir.Write("Program Files/My App/kivoraupdater", "old updater");
        source = P(dir, "new build/kivoraupdater");
        target = P(dir, "Program Files/My App/kivoraupdater");
    }
    TempDir dir;
    std::string copier, source, target;
};

TEST_F(CopierTest, ReplacesATargetGivenInQuotesWithSpaces) {
    // As the updater starts it: the quoted parameter text split into arguments.
    const std::string parameters = "\"" + source + "\" \"" + target + "\"";
    ProcessLauncher::Result r = ProcessLauncher::Start(copier, parameters, true);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(TempDir::Read(target), "new updater");

    // The whole text as one argument is split by the copier's own rule.
    dir.Write("new build/kivoraupdater", "newer updater");
    // The shell strips the single quotes and keeps the double ones, so the copier receives both
    // paths as a single argument.
    RunResult one = RunCommand("'" + copier + "' '" + parameters + "'");
    EXPECT_EQ(one.exitCode, 0) << one.output;
    EXPECT_EQ(TempDir::Read(target), "newer updater");
}

TEST_F(CopierTest, AFailedCopyShowsTheTextAndLeavesTheTarget) {
    RunResult r = RunCommand("'" + copier + "' '" + P(dir, "missing") + "' '" + target + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("An error occurred when updating Updater!"), std::string::npos);
    EXPECT_EQ(TempDir::Read(target), "old updater");
    // With one argument there is a source but no target, and the copier must still print the same
    // text.
    r = RunCommand("'" + copier + "' '" + source + "'");
    EXPECT_NE(r.output.find("An error occurred when updating Updater!"), std::string::npos)
        << "one argument only";
    for (const auto& e : fs::directory_iterator(dir / "Program Files/My App")) {
        EXPECT_EQ(e.path().filename(), "kivoraupdater") << "no temporary file is left";
    }
}

}  // namespace
}  // namespace kivora::test
