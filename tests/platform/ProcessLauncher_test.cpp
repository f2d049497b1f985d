/*
 * Checks that a waited start returns the program's exit code, both on the test's own thread and
 * inside a worker's message handler, and that quitting the worker ends the wait but not the
 * program. ProgramWaiter carries the result from the worker thread to the test through a mutex and
 * a condition variable.
 */
#include "platform/ProcessLauncher.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/WorkerThread.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs one program and waits for it from its message handler, as a task's
// "run" action with WAIT does.
class ProgramWaiter : public WorkerThread {
  public:
    ProgramWaiter(std::string program, std::string parameters)
        : program_(std::move(program)), parameters_(std::move(parameters)) {}
    // The result once the wait is over.
    std::optional<ProcessLauncher::Result> Result(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // A result stored before this call is returned at once, since the predicate is tested
        // first; a timeout gives nullopt.
        done_.wait_for(lock, timeout, [this] { return result_.has_value(); });
        return result_;
    }

  protected:
    void OnMessage(const Message&) override {
        // Runs without the mutex held, as it may block for long and Result could not return at its
        // timeout otherwise.
        ProcessLauncher::Result result = ProcessLauncher::Start(program_, parameters_, true);
        {
            std::lock_guard lock(mutex_);
            result_ = result;
        }
        done_.notify_all();
    }

  private:
    std::string program_, parameters_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<ProcessLauncher::Result> result_;  // GUARDED_BY(mutex_)
};

TEST(ProcessLauncherTest, AWaitedProgramGivesItsExitCodeOnAndOffAWorker) {
    EXPECT_EQ(ProcessLauncher::Start("/bin/sh", "-c \"exit 3\"", true).exitCode, 3);

    auto worker = WorkerThread::Create<ProgramWaiter>("/bin/sh", "-c \"exit 4\"");
    worker->Start();
    worker->Post(1);
    const auto result = worker->Result(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 4);
    EXPECT_FALSE(result->waitStopped);
    worker->Quit();
    EXPECT_TRUE(worker->Wait(10s));
}

TEST(ProcessLauncherTest, AQuitEndsTheWaitAndLeavesTheProgramRunning) {
    test::TempDir dir;
    const std::string marker = dir.str() + "started";
    // The marker shows that the shell is running, and exec turns that same process into sleep, so
    // the pid stays valid for the checks below.
    auto worker = WorkerThread::Create<ProgramWaiter>(
        "/bin/sh", "-c \"touch '" + marker + "'; exec sleep 30\"");
    worker->Start();
    worker->Post(1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);  // polling a condition with a deadline
    }
    ASSERT_TRUE(fs::exists(marker));

    worker->Quit();
    const auto result = worker->Result(10s);
    ASSERT_TRUE(result) << "the wait for the program did not end";
    EXPECT_TRUE(worker->Wait(10s));
    EXPECT_TRUE(result->waitStopped);
    // For kill, 0 means the caller's process group and -1 every process it may signal, so the pid
    // is checked before it is used.
    ASSERT_GT(result->pid, 1);
    // Signal 0 delivers nothing and just tests that the process exists.
    EXPECT_EQ(::kill(result->pid, 0), 0) << "the program runs on";
    ::kill(result->pid, SIGKILL);  // the launcher's own reaper collects it
}

}  // namespace
}  // namespace kivora
