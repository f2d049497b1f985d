#include "platform/ProcessList.h"

#include <gtest/gtest.h>

#include "platform/TextCodec.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora {
namespace {

using namespace std::chrono_literals;

TEST(ProcessListTest, FindsProcessesByExecutableNameWithoutCase) {
    test::TempDir dir;
    test::FakeApp app(dir, "KivoraFakeApp" + std::to_string(::getpid()));
    pid_t a = app.Launch(false);
    pid_t b = app.Launch(false);
    const std::string upper = TextCodec::ToUpper("KivoraFakeApp" + std::to_string(::getpid()));
    std::vector<ProcessEntry> found;
    // The children become the fake application once they have executed it.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((found = ProcessList::FindByName(upper)).size() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // Both launched processes are found (a shell forking its next sleep may
    // show up once more for a moment).
    std::vector<pid_t> pids;
    for (const ProcessEntry& e : found)
        pids.push_back(e.pid);
    EXPECT_NE(std::find(pids.begin(), pids.end(), a), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), b), pids.end());
    EXPECT_TRUE(ProcessList::FindByName("kivora-no-such-program").empty());

    EXPECT_TRUE(ProcessList::AskToClose(a));
    EXPECT_TRUE(ProcessList::AskToClose(b));
    EXPECT_TRUE(app.WaitEnded(5s)) << "a process that does not ignore SIGTERM ends";
    EXPECT_TRUE(ProcessList::FindByName(upper).empty()) << "ended processes are not listed";
}

TEST(ProcessListTest, ForceEndsAProcessThatIgnoresTheRequest) {
    test::TempDir dir;
    test::FakeApp app(dir, "KivoraStubborn" + std::to_string(::getpid()));
    pid_t pid = app.Launch(true);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ProcessList::FindByName("kivorastubborn" + std::to_string(::getpid())).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // The trap is set up by the shell right after it starts; give the request
    // a few chances to be ignored.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(ProcessList::AskToClose(pid));
    EXPECT_FALSE(app.WaitEnded(300ms)) << "SIGTERM is ignored";
    EXPECT_TRUE(ProcessList::ForceEnd(pid));
    EXPECT_TRUE(app.WaitEnded(5s));
}

}  // namespace
}  // namespace kivora
