#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;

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
        const NamedMutex second("updater_My App");
        EXPECT_FALSE(second.IsOwned());
        EXPECT_EQ(second.Problem(), "") << "another holder is no problem to report";
        EXPECT_TRUE(OtherProcessCanTake("updater_Other App"));
    }
    EXPECT_TRUE(OtherProcessCanTake("updater_My App"));
}

TEST(NamedMutexTest, DistinctNamesNeverShareALockFile) {
    EXPECT_NE(NamedMutex::LockPath("My App"), NamedMutex::LockPath("My_App"));
    EXPECT_NE(NamedMutex::LockPath("a/b"), NamedMutex::LockPath("a%2Fb"));
    EXPECT_EQ(NamedMutex::LockPath("../x").find("/../"), std::string::npos);
}

// Sets an environment variable (unset for nullptr) for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Without XDG_RUNTIME_DIR the lock lives in the user's state folder, never
// at a name in a shared temporary folder; a state folder that is a link,
// another user's or open to others is refused, and the refusal is a problem
// to report, not a lock held by someone else.
TEST(NamedMutexTest, TheFallbackFolderMustBeOursAndPrivate) {
    test::TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    ScopedEnv state("XDG_STATE_HOME", (dir / "state").c_str());
    const fs::path folder = dir / "state/kivora";
    EXPECT_EQ(fs::path(NamedMutex::LockPath("App")).parent_path(), folder);

    const auto makeFolder = [&](fs::perms perms) {
        fs::create_directories(folder);
        fs::permissions(folder, perms, fs::perm_options::replace);
    };
    struct Case {
        const char* what;
        std::function<bool()> plant;  // false: cannot be set up here
        bool usable;
    } cases[] = {
        {"made by us", [] { return true; }, true},
        {"ours, group-readable",
         [&] { return makeFolder(fs::perms::owner_all | fs::perms::group_read), true; }, true},
        {"ours, open to everyone", [&] { return makeFolder(fs::perms::all), true; }, false},
        {"a link to a folder of ours",
         [&] {
             fs::create_directories(dir / "state");
             return fs::create_directory_symlink(dir.path(), folder), true;
         },
         false},
        {"another user's (root only)",
         [&] {
             makeFolder(fs::perms::owner_all);
             return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(folder, ec);
        fs::remove_all(folder, ec);
        if (!c.plant()) {
            continue;
        }
        NamedMutex lock("App");
        EXPECT_EQ(lock.IsOwned(), c.usable);
        EXPECT_EQ(lock.Problem().empty(), c.usable) << lock.Problem();
        if (c.usable) {
            EXPECT_EQ(fs::symlink_status(folder).permissions(), fs::perms::owner_all);
            EXPECT_FALSE(OtherProcessCanTake("App"));
        }
        EXPECT_FALSE(fs::exists(dir / "kivora-App.lock")) << "written through a link";
        EXPECT_FALSE(fs::exists(dir / ("kivora-" + std::to_string(::geteuid()))))
            << "nothing at a name in the shared folder";
    }
}

// Without XDG_RUNTIME_DIR and with a state folder that cannot be made (its
// parent is a file), the lock lives in the random-named private folder in
// the temporary folder: a lock that works, never at a predictable name.
TEST(NamedMutexTest, WithoutRuntimeAndStateFolderTheLockLivesInAPrivateRandomFolder) {
    test::TempDir dir;
    dir.Write("file", "not a folder");
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    ScopedEnv state("XDG_STATE_HOME", (dir / "file/state").c_str());
    const NamedMutex lock("App");
    ASSERT_TRUE(lock.IsOwned()) << lock.Problem();
    EXPECT_FALSE(OtherProcessCanTake("App"));
    const fs::path folder = fs::path(NamedMutex::LockPath("App")).parent_path();
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_EQ(folder.filename().string().rfind("kivora-" + std::to_string(::geteuid()) + "-", 0),
              0u)
        << folder;
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(NamedMutex::LockPath("App")));
}

// A link planted at the lock file's name is never followed: no lock, and a
// problem that names the file.
TEST(NamedMutexTest, ALinkAtTheLockFileIsAProblemToReport) {
    test::TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    dir.Write("victim", "keep");
    fs::create_symlink(dir / "victim", NamedMutex::LockPath("App"));
    const NamedMutex lock("App");
    EXPECT_FALSE(lock.IsOwned());
    EXPECT_NE(lock.Problem().find(NamedMutex::LockPath("App")), std::string::npos)
        << lock.Problem();
    EXPECT_EQ(test::TempDir::Read(dir / "victim"), "keep");
}

}  // namespace
}  // namespace kivora
