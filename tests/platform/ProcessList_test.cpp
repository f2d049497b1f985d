#include "platform/ProcessList.h"

#include <gtest/gtest.h>

#include "core/TextCodec.h"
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
    ASSERT_EQ(found.size(), 2u);
    std::vector<pid_t> pids{found[0].pid, found[1].pid};
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<pid_t>{std::min(a, b), std::max(a, b)}));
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
