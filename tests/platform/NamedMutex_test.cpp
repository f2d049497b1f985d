#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivora {
namespace {

// Whether a separate process could take the lock right now.
bool OtherProcessCanTake(const std::string& name) {
    pid_t pid = fork();
    if (pid == 0) {
        NamedMutex m(name);
        _exit(m.IsOwned() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(NamedMutexTest, OneHolderAcrossProcessesUntilReleased) {
    {
        NamedMutex first("updater_My App");
        ASSERT_TRUE(first.IsOwned());
        EXPECT_FALSE(OtherProcessCanTake("updater_My App"));
        EXPECT_FALSE(NamedMutex("updater_My App").IsOwned());
        EXPECT_TRUE(OtherProcessCanTake("updater_Other App"));
    }
    EXPECT_TRUE(OtherProcessCanTake("updater_My App"));
}

TEST(NamedMutexTest, DistinctNamesNeverShareALockFile) {
    EXPECT_NE(NamedMutex::LockPath("My App"), NamedMutex::LockPath("My_App"));
    EXPECT_NE(NamedMutex::LockPath("a/b"), NamedMutex::LockPath("a%2Fb"));
    EXPECT_EQ(NamedMutex::LockPath("../x").find("/../"), std::string::npos);
}

}  // namespace
}  // namespace kivora
