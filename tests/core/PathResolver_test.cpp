#include "core/PathResolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/CoreTestSupport.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Each test has its own updater folder (the current folder) and its own
// system temporary folder, so per-run folders never outlive it.
class PathResolverTest : public ::testing::Test {
  protected:
    PathResolverTest() : cwd_(dir_.path()), tmp_("TMPDIR", dir_.str().append("tmp").c_str()) {
        fs::create_directory(dir_ / "tmp");
        test::CoreResetInstances();
    }
    ~PathResolverTest() override { test::CoreResetInstances(); }

    std::string Env(const char* name) { return std::getenv(name); }

    CPathResolver& paths_ = CPathResolver::Instance();
    CSettings& settings_ = CSettings::Instance();
    test::TempDir dir_;
    test::CoreCurrentDir cwd_;
    ScopedEnv tmp_;
};

TEST_F(PathResolverTest, FixedFoldersFollowTheXdgFolders) {
    EXPECT_EQ(paths_.UpdaterFolder(), dir_.str());
    EXPECT_EQ(paths_.UpdaterExecutable(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(paths_.TempFolder(), Env("TMPDIR") + "/");
    EXPECT_EQ(paths_.UserProfileFolder(), Env("HOME") + "/");
    EXPECT_EQ(paths_.AppDataFolder(), Env("XDG_CONFIG_HOME") + "/");
    EXPECT_EQ(paths_.MenuStartCurrentUserFolder(), Env("XDG_DATA_HOME") + "/applications/");
    EXPECT_EQ(paths_.DesktopCurrentUserFolder(), Env("HOME") + "/Desktop/");
    EXPECT_EQ(paths_.QuickLaunchCurrentUserFolder(), paths_.AppDataFolder() + "Quick Launch/");
    EXPECT_EQ(paths_.ProgramFilesFolder(), "/opt/");
    EXPECT_EQ(paths_.MenuStartAllUsersFolder(), "/usr/share/applications/");
    for (const std::string* folder : {&paths_.SystemFolder(), &paths_.CommonAppDataFolder(),
                                      &paths_.QuickLaunchAllUsersFolder(),
                                      &paths_.DesktopAllUsersFolder(), &paths_.WindowsFolder()}) {
        ASSERT_FALSE(folder->empty());
        EXPECT_EQ(folder->front(), '/');
        EXPECT_EQ(folder->back(), '/');
    }
}

TEST_F(PathResolverTest, DesktopFromUserDirsAndTempWithoutTmpdir) {
    dir_.Write("config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
               "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").c_str());
    ScopedEnv tmp("TMPDIR", nullptr);
    ScopedEnv home("HOME", (dir_ / "home").c_str());
    paths_.FillFixedFolders();
    EXPECT_EQ(paths_.DesktopCurrentUserFolder(), dir_.str() + "home/Schreibtisch/");
    EXPECT_EQ(paths_.AppDataFolder(), dir_.str() + "config/");
    // Never the shared /tmp: a private folder of the user that outlives a reboot.
    EXPECT_EQ(paths_.TempFolder(), dir_.str() + "home/.local/state/kivora/tmp/");
    EXPECT_EQ(paths_.CopierPath(), paths_.TempFolder() + "UpdaterCopy");
    {
        ScopedEnv state("XDG_STATE_HOME", (dir_ / "state").c_str());
        paths_.FillFixedFolders();
        EXPECT_EQ(paths_.TempFolder(), dir_.str() + "state/kivora/tmp/");
    }

    settings_.SetAppName("App");
    settings_.SetAppVersion("1.0");
    paths_.FillFixedFolders();
    ASSERT_TRUE(paths_.SetUpRun());
    for (const char* folder : {"home/.local/state/kivora", "home/.local/state/kivora/tmp",
                               "home/.local/state/kivora/tmp/updater_temp_App"}) {
        EXPECT_EQ(fs::symlink_status(dir_ / folder).permissions(), fs::perms::owner_all) << folder;
    }
    // A link planted at the private folder is never followed.
    fs::remove_all(dir_ / "home/.local/state/kivora");
    fs::create_directory(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "home/.local/state/kivora");
    EXPECT_FALSE(paths_.SetUpRun());
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(PathResolverTest, ExpansionOrderAndSeparatorCollapse) {
    // %temp% holds an earlier variable (not expanded again); %approot% holds
    // a later one (expanded by its own step).
    const std::string temp = dir_.str() + "t/%app%/";
    fs::create_directories(temp);
    ScopedEnv tmp("TMPDIR", temp.c_str());
    paths_.FillFixedFolders();
    settings_.SetAppRoot("/root/%temp%");
    settings_.SetAppName("My App");
    settings_.SetAppVersion("1.2");
    settings_.SetUpdateUrl("http://h/dir/u.xml");
    paths_.SetUpdaterFolder("/upd");

    struct Case {
        const char* text;
        std::string expanded;
    } cases[] = {
        {"%programfiles%MyApp/app", "/opt/MyApp/app"},
        {"%programfiles%/MyApp/app", "/opt/MyApp/app"},
        {"%PROGRAMFILES%MyApp", "%PROGRAMFILES%MyApp"},
        {"%temp%x", temp + "x"},
        {"%approot%/x", "/root" + temp + "x"},
        {"%updater%a%updater%", "/upd/a/upd/"},
        {"%unknown%/x", "%unknown%/x"},
        {"%updateserverpath%", "http://h/dir/u.xml"},
        {"%updateserverfile%", "u.xml"},
        {"/a//b///c/", "/a/b/c/"},
        {"http://host//a//b", "http://host/a/b"},
        {"ftp://%updater%/x", "ftp:///upd/x"},
        {"file:///srv//x", "file:///srv/x"},
        {"//server/share//x", "//server/share/x"},
        {"\"//server/x", "\"//server/x"},
    };
    // The per-run variables are empty until the run is set up.
    EXPECT_EQ(paths_.ExpandPathVariables("%app%|%updatertemp%|%updateserverfile%"), "||");
    ASSERT_TRUE(paths_.SetUpRun());
    for (const Case& c : cases) {
        EXPECT_EQ(paths_.ExpandPathVariables(c.text), c.expanded) << c.text;
    }
}

TEST_F(PathResolverTest, PerRunFoldersArePrivate) {
    settings_.SetAppName("My App");
    settings_.SetAppVersion("1.2");
    settings_.SetUpdateUrl("ftp://h/dir\\sub/UpdateInfo.xml");
    ASSERT_TRUE(paths_.SetUpRun());

    const std::string base = paths_.TempFolder() + "updater_temp_My App/";
    EXPECT_EQ(paths_.AppFolder(), "/");  // empty LOCATION
    EXPECT_EQ(paths_.UpdaterTempFolder(), base + "1.2/");
    EXPECT_EQ(paths_.RollbackFolder(), base + "1.2/rollback/");
    EXPECT_EQ(paths_.UpdateServerPath(), "ftp://h/dir\\sub/UpdateInfo.xml");
    EXPECT_EQ(paths_.UpdateServerFile(), "UpdateInfo.xml");
    for (const std::string& folder : {base, base + "1.2/", base + "1.2/rollback/"}) {
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }

    // A second run finds them and is content; a folder of ours that others
    // could enter is made private again.
    chmod(base.c_str(), 0755);
    ASSERT_TRUE(paths_.SetUpRun());
    struct stat st {};
    ASSERT_EQ(lstat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    settings_.SetAppLocation("/opt/my/app");
    settings_.SetAppName("../../etc");
    settings_.SetAppVersion("..");
    ASSERT_TRUE(paths_.SetUpRun());
    EXPECT_EQ(paths_.AppFolder(), "/opt/my/");
    EXPECT_EQ(paths_.UpdaterTempFolder(), paths_.TempFolder() + "updater_temp_.._.._etc/_/");
}

TEST_F(PathResolverTest, NeverWritesThroughPlantedFolders) {
    settings_.SetAppName("Planted");
    settings_.SetAppVersion("1.0");
    const std::string base = paths_.TempFolder() + "updater_temp_Planted";
    fs::create_directory(dir_ / "elsewhere");

    fs::create_directory_symlink(dir_ / "elsewhere", base);
    EXPECT_FALSE(paths_.SetUpRun());
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    fs::remove(base);

    fs::create_directory(base);
    fs::create_directory_symlink(dir_ / "elsewhere", base + "/1.0");
    EXPECT_FALSE(paths_.SetUpRun());
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    fs::remove(base + "/1.0");

    // A folder someone else owns (we run the tests as whoever we are; a
    // foreign owner is made with chown where that is allowed).
    if (chown(base.c_str(), 65534, 65534) == 0) {
        EXPECT_FALSE(paths_.SetUpRun());
    }
    fs::remove_all(base);
    EXPECT_TRUE(paths_.SetUpRun());
}

TEST_F(PathResolverTest, CredentialVariablesAreReplacedOnce) {
    settings_.SetFtpUserName("%ftppassword%");
    settings_.SetFtpPassword("pw%ftpusername%");
    settings_.SetHttpUserName("ann");
    settings_.SetHttpPassword("a b@c");

    struct Case {
        const char* text;
        const char* replaced;
    } cases[] = {
        {"%ftpusername%:%ftppassword%", "%ftppassword%:pw%ftpusername%"},
        {"%httpusername%/%httpusername%/%httppassword%", "ann/ann/a b@c"},
        {"http://%httpusername%:%httppassword%@host/x", "http://ann:a%20b%40c@host/x"},
        {"ftp://%ftpusername%@h/", "ftp://%25ftppassword%25@h/"},
        {"%FTPUSERNAME% %other%", "%FTPUSERNAME% %other%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths_.ReplaceCredentialVariables(c.text), c.replaced) << c.text;
    }
}

TEST(PathHelpersTest, FolderPartLastPartFullPath) {
    struct Case {
        const char* path;
        const char* folder;
        const char* last;
    } cases[] = {
        {"/opt/app/app.bin", "/opt/app", "app.bin"},
        {"/opt/app/", "/opt/app", ""},
        {"app.bin", "app.bin", "app.bin"},
        {"", "", ""},
        {"http://h/a\\b/c.xml", "http://h/a\\b", "c.xml"},
        {"dir\\file.xml", "dir\\file.xml", "file.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPathResolver::FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(CPathResolver::LastPart(c.path), c.last) << c.path;
    }
    EXPECT_EQ(CPathResolver::FolderPart("a\\b\\c", '\\'), "a\\b");

    test::TempDir dir;
    test::CoreCurrentDir cwd(dir.path());
    EXPECT_EQ(CPathResolver::FullPath("a/./b/../c"), dir.str() + "a/c");
    EXPECT_EQ(CPathResolver::FullPath("sub/"), dir.str() + "sub/");
    EXPECT_EQ(CPathResolver::FullPath("/x/../y"), "/y");
    EXPECT_EQ(CPathResolver::FullPath(""), "");
}

TEST(PathHelpersTest, CreateAndDeleteFolderTrees) {
    test::TempDir dir;
    EXPECT_TRUE(CPathResolver::CreateFolderTree(dir.str() + "a/b/c/"));
    EXPECT_TRUE(CPathResolver::CreateFolderTree(dir.str() + "a/x/y"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/x/y"));
    EXPECT_TRUE(CPathResolver::CreateFolderTree(dir.str() + "a"));
    dir.Write("file", "x");
    EXPECT_FALSE(CPathResolver::CreateFolderTree(dir.str() + "file"));
    EXPECT_FALSE(CPathResolver::CreateFolderTree(dir.str() + "file/sub/"));
    {
        test::CoreCurrentDir cwd(dir.path());
        EXPECT_TRUE(CPathResolver::CreateFolderTree("rel/tree"));
        EXPECT_TRUE(fs::is_directory(dir / "rel/tree"));
    }

    // Read-only folders inside are deleted; a link is removed, not followed.
    fs::create_directory(dir / "outside");
    dir.Write("outside/keep", "x");
    dir.Write("a/b/c/file", "x");
    fs::create_directory_symlink(dir / "outside", dir / "a/b/link");
    chmod((dir / "a/b/c").c_str(), 0500);
    chmod((dir / "a/b/c/file").c_str(), 0400);
    CPathResolver::DeleteFolderTree(dir.str() + "a/");
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep"));

    fs::create_directory_symlink(dir / "outside", dir / "link");
    CPathResolver::DeleteFolderTree(dir.str() + "link/");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(dir / "outside/keep"));
}

TEST(PathHelpersTest, OperatingSystemIsNamed) {
    CPathResolver::OsInfo os = CPathResolver::OperatingSystem();
    EXPECT_NE(os.name.find("Linux"), std::string::npos) << os.name;
    EXPECT_EQ(os.code, -1);
}

}  // namespace
}  // namespace kivora
