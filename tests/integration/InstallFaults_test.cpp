// Failures during an install, tried on the real updater: an update that
// fails, runs out of room or is killed at any moment must leave the
// application exactly as it was - files with their bytes and modes, links,
// folders, the INI file, the registry, the shortcut - or, when the next start
// installs the update again, exactly as the update makes it. Never a mix,
// and no temporary file left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/InstallJournal.h"
#include "install/TestCrashPoint.h"
#include "platform/RegistryStore.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kBigSize = 3 * 1024 * 1024;

// What the update may change, as the test compares it.
struct State {
    TreeSnapshot app;
    TreeSnapshot registry;
    TreeSnapshot desktop;
    std::string settingsVersion;
};

::testing::AssertionResult Same(const State& expected, const State& actual) {
    std::string diff = expected.app.Diff(actual.app) + expected.registry.Diff(actual.registry) +
                       expected.desktop.Diff(actual.desktop);
    if (expected.settingsVersion != actual.settingsVersion) {
        diff += "settings version " + expected.settingsVersion + " became " +
                actual.settingsVersion + "\n";
    }
    if (diff.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not the state expected:\n" << diff;
}

// The parts of the every-kind update a test can leave out or add to.
struct Update {
    std::string version = "2.0";
    std::string files;     // FILE elements; empty: every kind of file action
    std::string iniTail;   // INI items after the normal one
    bool registry = true;  // a string over an old value and a number in a new key
    bool shortcut = true;
};

class InstallFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Install(run_);
        // A sanitizer build of the updater sometimes finds a block of
        // OpenSSL's per-thread state still held at its exit; that is not
        // what these tests look at, and it must not end a run they judge.
        const std::string suppressions = run_.UpdaterFolder() + "lsan.supp";
        std::ofstream(suppressions) << "leak:libcrypto.so\n";
        run_.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);
    }

    // The installed application 1.0, its registry values and the package.
    static void Install(UpdateRun& run) {
        ASSERT_TRUE(run.StartServer());
        run.AddAppFile("bin/app", "#!/bin/sh\necho 1.0\n", 0755);
        run.AddAppFile("lib/core.so", "core 1.0");
        run.AddAppFile("lib/plugin.so", "a plugin no update names");
        run.AddAppFile("lib/big.bin", std::string(kBigSize, '1'));
        run.AddAppFile("share/readme.txt", "readme 1.0", 0444);
        run.AddAppFile("share/notes.txt", "notes 1.0");
        run.AddAppFile("obsolete.txt", "old data");
        run.AddAppFile("app.ini", "[Main]\r\nGreeting=1.0\r\n; kept\r\n");
        for (int i = 0; i < 10; ++i) {
            run.AddAppFile("res/r" + std::to_string(i), "resource 1.0 #" + std::to_string(i));
        }
        fs::create_symlink("core.so", run.AppFolder() + "lib/current.so");
        fs::create_directories(run.AppFolder() + "empty");
        fs::create_directories(run.HomeFolder() + "Desktop");
        WithRegistryOf(run, [] {
            RegistryStore store("HKEY_CURRENT_USER");
            store.CreateKey("Software\\KivoraFaults");
            store.SetValue("Software\\KivoraFaults", "Version", RegValue::FromString("1.0"));
        });
        run.Server().AddFile("pkg.zip", Package());
        run.Server().AddFile("notes.txt", "notes 2.0\n");
        run.WriteSettings("TestApp", "1.0");
    }

    template <class F>
    static void WithRegistryOf(const UpdateRun& run, F f) {
        const char* saved = std::getenv("KIVORA_REGISTRY_DIR");
        const std::string old = saved ? saved : "";
        setenv("KIVORA_REGISTRY_DIR", run.RegistryFolder().c_str(), 1);
        f();
        setenv("KIVORA_REGISTRY_DIR", old.c_str(), 1);
    }

    // bin/app (2.0, executable), lib/core.so, lib/big.bin, share/readme.txt,
    // res/r0..r9 over the installed ones; lib/extra/new.so and data/f00..f19
    // in new folders. Made with the zip tool.
    static std::string Package() {
        TempDir src;
        src.Write("bin/app", "#!/bin/sh\necho 2.0\n");
        fs::permissions(src / "bin/app", static_cast<fs::perms>(0755));
        src.Write("lib/core.so", "core 2.0");
        src.Write("lib/big.bin", std::string(kBigSize, '2'));
        src.Write("lib/extra/new.so", "new in 2.0");
        src.Write("share/readme.txt", "readme 2.0");
        for (int i = 0; i < 10; ++i) {
            src.Write("res/r" + std::to_string(i), "resource 2.0 #" + std::to_string(i));
        }
        for (int i = 0; i < 20; ++i) {
            src.Write("data/f" + std::to_string(100 + i).substr(1), "data " + std::to_string(i));
        }
        RunChild({"/bin/sh", "-c",
                  "cd '" + src.path().string() + "' && zip -qr pkg.zip bin lib share res data"});
        return TempDir::Read(src / "pkg.zip");
    }

    std::string UnzipFile() {
        return R"(<FILE name="package">
      <ACTION type="download"><LOCATION>)" +
               run_.Server().Url("pkg.zip") +
               R"(</LOCATION><DESTINATION>pkg.zip</DESTINATION></ACTION>
      <ACTION type="unzip"><LOCATION>%updatertemp%pkg.zip</LOCATION><DESTINATION>%base%</DESTINATION></ACTION>
    </FILE>
)";
    }
    std::string CopyFile(const std::string& target, const std::string& extra = {}) {
        return R"(<FILE name="notes">
      <ACTION type="download"><LOCATION>)" +
               run_.Server().Url("notes.txt") + R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION><NEWLOCATION>%base%)" +
               target + R"(</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>)" + extra + R"(
    </FILE>
)";
    }
    std::string EveryFileAction() {
        return UnzipFile() +
               CopyFile(
                   "share/notes.txt",
                   R"(<ACTION type="setfileattr"><LOCATION>%base%share/notes.txt</LOCATION><ATTRIBUTES>readonly</ATTRIBUTES></ACTION>)") +
               R"(<FILE name="cleanup">
      <ACTION type="delete"><LOCATION>%base%obsolete.txt</LOCATION></ACTION>
      <ACTION type="run"><LOCATION>/bin/sh</LOCATION><PARAMETERS>-c "exit 0"</PARAMETERS><WAIT>true</WAIT></ACTION>
    </FILE>
)";
    }
    // An INI item no one can write: the install fails after all the rest.
    static std::string FailingIni() {
        return "<ITEM><LOCATION>/proc/kivora-none/x.ini</LOCATION><GROUP>G</GROUP><KEY>K</KEY>"
               "<VALUE>V</VALUE></ITEM>";
    }

    std::string Description(const Update& u) {
        std::string xml =
            R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <CONSTANTS><CONSTANT name="base" value="%approot%/"/></CONSTANTS>
  <GENERAL><VERSION>)" +
            u.version +
            R"(</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    )" + (u.files.empty() ? EveryFileAction() : u.files) +
            R"(  </FILES>
  <INI>
    <ITEM><LOCATION>%base%app.ini</LOCATION><GROUP>Main</GROUP><KEY>Greeting</KEY><VALUE>2.0</VALUE></ITEM>)" +
            u.iniTail + R"(
  </INI>
)";
        if (u.registry) {
            xml += R"(  <REGISTRY>
    <ITEM type="string"><KEY>HKEY_CURRENT_USER\Software\KivoraFaults\Version</KEY><VALUE>2.0</VALUE></ITEM>
    <ITEM type="dword"><KEY>HKEY_CURRENT_USER\Software\KivoraFaults\New\Build</KEY><VALUE>42</VALUE></ITEM>
  </REGISTRY>
)";
        }
        if (u.shortcut) {
            xml += R"(  <SHORTCUTS askuser="false">
    <SHORTCUT><TARGETFILE>%base%bin/app</TARGETFILE><LINKFILE>%desktopcurrentuser%TestApp.desktop</LINKFILE></SHORTCUT>
  </SHORTCUTS>
)";
        }
        return xml + "</UPDATEINFO>\n";
    }
    void Serve(const Update& u) { run_.ServeDescription(Description(u)); }
    State Now() const { return StateOf(run_); }
    static State StateOf(const UpdateRun& run) {
        State s;
        s.app = TreeSnapshot::Of(run.AppFolder());
        s.registry = TreeSnapshot::Of(run.RegistryFolder(), ".lock");
        s.desktop = TreeSnapshot::Of(run.HomeFolder() + "Desktop");
        const std::string settings = run.SettingsText();
        const size_t at = settings.find("VERSION=");
        s.settingsVersion = settings.substr(at + 8, settings.find('\r', at) - at - 8);
        return s;
    }

    enum class Mode { kUpdate, kRestore };
    // A start of the updater, in the hidden update mode or as "-restore",
    // ended by the test switch at `killAt` when given.
    ChildResult Start(const std::string& killAt = {}, Mode mode = Mode::kUpdate) {
        run_.SetEnvironment(CTestCrashPoint::kVariable, killAt);
        ChildResult r = mode == Mode::kUpdate ? run_.Run({"-appname", "TestApp", "-mode", "hidden"})
                                              : run_.Run({"-appname", "TestApp", "-restore"});
        run_.SetEnvironment(CTestCrashPoint::kVariable, "");
        lastOutput_ = r.out;
        return r;
    }
    // A start that ends normally; otherwise what it left to tell why.
    ::testing::AssertionResult Completes(Mode mode = Mode::kUpdate) {
        ChildResult r = Start({}, mode);
        if (r.exitCode == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "exit code " << r.exitCode << ", signal " << r.signal
               << (r.timedOut ? ", timed out" : "") << "\n"
               << r.out << r.err << run_.Log();
    }
    // A start inside a private mount namespace with a tmpfs of `tmpfsOptions`
    // as %temp% (on another file system than the application, so backups are
    // copies) and a file-size limit of `fileSizeKiB` (0: none); `log` gets
    // its log. Skips the test where tmpfs cannot be mounted (check
    // IsSkipped()). What the run left in its rollback folder is listed in
    // RollbackListing().
    void StartOnTmpfs(const std::string& tmpfsOptions, int fileSizeKiB, std::string& log) {
        const std::string script =
            "mount -t tmpfs -o " + tmpfsOptions + " tmpfs \"$TMPDIR\" || exit 99; trap '' XFSZ; " +
            (fileSizeKiB ? "ulimit -f " + std::to_string(fileSizeKiB * 2) + "; " : "") +
            "\"$@\"; rc=$?; ls -A \"$TMPDIR/updater_temp_TestApp/1.0/rollback\" > '" +
            RollbackListingPath() + "'; exit $rc";
        ChildResult r = run_.RunWrapped(
            {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh"},
            {"-appname", "TestApp", "-mode", "hidden"});
        if (r.exitCode == 99) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        log = run_.Log();
    }
    std::string RollbackListingPath() const { return run_.HomeFolder() + "rollback-listing"; }
    std::string RollbackListing() const { return UpdateRun::Read(RollbackListingPath()); }
    // The records of the last run's journal (of version 1.0), one per line.
    std::string Journal() const {
        return UpdateRun::Read(run_.UpdaterTemp("1.0") + "rollback/journal");
    }
    bool Committed() const { return Journal().find("\ncommitted\t") != std::string::npos; }
    std::string Temporaries() const {
        return TreeSnapshot::Of(run_.AppFolder()).Temporaries() +
               TreeSnapshot::Of(run_.RegistryFolder()).Temporaries() +
               TreeSnapshot::Of(run_.HomeFolder() + "Desktop").Temporaries() +
               TreeSnapshot::Of(run_.UpdaterFolder()).Temporaries();
    }

    UpdateRun run_;
    std::string lastOutput_;
};

// ---- The six faults of the old backup rules ----

// 1. An unzip and a copy into the same folder, in both orders, then a
// failure: every file comes back with the content it had before the update.
TEST_F(InstallFaultsTest, OverlappingUnzipAndCopyComeBackWhole) {
    const State before = Now();
    for (bool unzipFirst : {true, false}) {
        SCOPED_TRACE(unzipFirst ? "unzip, then copy" : "copy, then unzip");
        Update u;
        u.files = unzipFirst ? UnzipFile() + CopyFile("lib/core.so")
                             : CopyFile("lib/core.so") + UnzipFile();
        u.iniTail = FailingIni();
        Serve(u);
        ChildResult r = Start();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(run_.Log().find("CRollback::ExitInstance"), std::string::npos) << run_.Log();
        EXPECT_TRUE(Same(before, Now())) << run_.Log();
    }
}

// 2. A backup that fails part-way (a file the unzip replaces is larger than
// the file-size limit, with backups copied to another file system), and too
// little room for the backups from the start: nothing of the update stays,
// nothing it never named goes, and the log says why.
TEST_F(InstallFaultsTest, NoRoomForTheBackupsLeavesEverythingAsItWas) {
    struct Case {
        const char* what;
        const char* tmpfs;
        int fileSizeKiB;
        std::vector<std::string> logLines;
        bool anyStep;
    } cases[] = {
        {"a backup failing part-way",
         "size=64m",
         1024,
         {"ERROR: backup of " + run_.AppFolder() + "lib/big.bin failed: File too large",
          "CRollback::ExitInstance"},
         true},
        {"too little room from the start",
         "size=1m",
         0,
         {"ERROR: not enough space for the backups in ", " bytes needed, ", "ERROR: no disk space"},
         false},
    };
    const State before = Now();
    Serve(Update{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        StartOnTmpfs(c.tmpfs, c.fileSizeKiB, log);
        if (IsSkipped()) {
            return;
        }
        for (const std::string& line : c.logLines) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(log.find("BACKUP: start backup") != std::string::npos, c.anyStep) << log;
        EXPECT_TRUE(Same(before, Now())) << log;
        // The backups made before the failure go once the rollback has ended,
        // so the next run finds the room this one found.
        EXPECT_EQ(RollbackListing(), c.anyStep ? "journal\n" : "") << log;
    }
}

// 3. A file backup that cannot be made (a change in place needs a copy,
// which the file-size limit stops): the change is not made, the install
// fails and is rolled back, with the reason in the log.
TEST_F(InstallFaultsTest, AFailedFileBackupStopsTheChange) {
    const State before = Now();
    Update u;
    u.files = CopyFile("share/notes.txt") + R"(<FILE name="attributes">
      <ACTION type="setfileattr"><LOCATION>%base%lib/big.bin</LOCATION><ATTRIBUTES>readonly</ATTRIBUTES></ACTION>
    </FILE>
)";
    Serve(u);
    ChildResult r =
        run_.RunWrapped({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2048; exec \"$@\"", "sh"},
                        {"-appname", "TestApp", "-mode", "hidden"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = run_.Log();
    EXPECT_NE(log.find("ERROR: backup of " + run_.AppFolder() + "lib/big.bin failed"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CRollback::ExitInstance"), std::string::npos) << log;
    EXPECT_TRUE(Same(before, Now())) << log;
}

// 4. Read-only and executable files keep their bits through a rollback and
// through a restore.
TEST_F(InstallFaultsTest, PermissionBitsComeBackWithRollbackAndRestore) {
    const State before = Now();
    Update failing;
    failing.iniTail = FailingIni();
    Serve(failing);
    ASSERT_TRUE(Completes());
    EXPECT_TRUE(Same(before, Now())) << run_.Log();

    Serve(Update{});
    ASSERT_TRUE(Completes());
    ASSERT_TRUE(Committed()) << run_.Log();
    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
}

// 5. Two failed runs: what the first one saved never comes back in the
// second one's rollback.
TEST_F(InstallFaultsTest, EachRunStartsWithAnEmptyRollbackArea) {
    Update failing;
    failing.iniTail = FailingIni();
    Serve(failing);
    ASSERT_TRUE(Completes());
    fs::remove(run_.AppFolder() + "share/notes.txt");  // the user deletes a file in between
    fs::remove(run_.AppFolder() + "obsolete.txt");
    const State before = Now();
    ASSERT_TRUE(Completes());
    EXPECT_TRUE(Same(before, Now())) << run_.Log();
}

// 6. Killed in the middle of the unzip: the next start rolls the mix back
// and installs the update whole; a restore then gives version 1.0 exactly.
TEST_F(InstallFaultsTest, AKillDuringTheUnzipIsRepairedAndTheOldVersionStaysRestorable) {
    UpdateRun reference;
    Install(reference);
    const State before = Now();
    Serve(Update{});
    ChildResult killed = Start("2:7");
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    EXPECT_FALSE(Same(before, Now())) << "the kill left a mix to repair";

    ASSERT_TRUE(Completes());
    const std::string log = run_.Log();
    EXPECT_NE(log.find("found an unfinished install of TestApp"), std::string::npos) << log;
    ASSERT_TRUE(Committed()) << log;
    // The same update on an untouched copy: the state a clean run leaves.
    reference.ServeDescription(Description(Update{}));
    ASSERT_EQ(reference.Run({"-appname", "TestApp", "-mode", "hidden"}).exitCode, 0);
    State expected = StateOf(reference);
    State now = Now();
    expected.desktop = now.desktop = {};  // the shortcut names its own folder
    EXPECT_TRUE(Same(expected, now)) << log;
    EXPECT_EQ(Temporaries(), "");

    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
}

// ---- Folders ----

// A removefolder of an empty folder and a folder action that changes the
// mode of one that exists, then a failure: both folders are back with their
// modes. A restore after the same update, completed, does the same.
TEST_F(InstallFaultsTest, FoldersRemovedOrChangedComeBackWithTheirModes) {
    fs::permissions(run_.AppFolder() + "empty", static_cast<fs::perms>(0750));
    fs::create_directories(run_.AppFolder() + "share/cache");
    fs::permissions(run_.AppFolder() + "share/cache", static_cast<fs::perms>(0711));
    const State before = Now();
    Update u;
    u.files = UnzipFile() + R"(<FILE name="folders">
      <ACTION type="removefolder"><LOCATION>%base%empty</LOCATION></ACTION>
      <ACTION type="removefolder"><LOCATION>%base%share/cache</LOCATION></ACTION>
      <ACTION type="folder" mode="0700"><LOCATION>%base%share</LOCATION></ACTION>
      <ACTION type="folder" mode="0700"><LOCATION>%base%lib</LOCATION></ACTION>
    </FILE>
)";
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "rolled back" : "restored");
        u.iniTail = fails ? FailingIni() : "";
        Serve(u);
        ASSERT_TRUE(Completes());
        if (!fails) {
            ASSERT_TRUE(Committed()) << run_.Log();
            EXPECT_FALSE(fs::exists(run_.AppFolder() + "empty"));
            EXPECT_FALSE(fs::exists(run_.AppFolder() + "share/cache"));
            ASSERT_TRUE(Completes(Mode::kRestore));
        }
        EXPECT_TRUE(Same(before, Now())) << run_.Log() << lastOutput_;
    }
}

// ---- A restore cut short ----

// Killed at several moments of a restore (before its first action, after
// some of them), the next start undoes the restore first, with a log line:
// the application is exactly the updated one again, never a mix. A restore
// made after that gives the old version exactly.
TEST_F(InstallFaultsTest, AKilledRestoreIsUndoneByTheNextStart) {
    const State before = Now();
    Serve(Update{});
    ASSERT_TRUE(Completes());
    ASSERT_TRUE(Committed()) << run_.Log();
    const State updated = Now();
    // Journal appends of a restore: 1 its creation, 2 the restore mark, 3 the
    // backups; then "3:K" ends it after K restore actions.
    for (const char* killAt : {"2", "3", "3:1", "3:12"}) {
        SCOPED_TRACE(killAt);
        ChildResult killed = Start(killAt, Mode::kRestore);
        ASSERT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
        if (std::string(killAt) == "3:12") {
            EXPECT_FALSE(Same(updated, Now())) << "the kill left a mix to undo";
        }
        ASSERT_TRUE(Completes());
        const std::string log = run_.Log();
        EXPECT_NE(log.find("found an unfinished restore of TestApp (installed version 2.0)"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("rolled back the unfinished restore of TestApp"), std::string::npos)
            << log;
        EXPECT_TRUE(Same(updated, Now())) << log;
        EXPECT_EQ(Temporaries(), "");
    }
    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
    EXPECT_EQ(Temporaries(), "");
}

// ---- Planted links ----

TEST_F(InstallFaultsTest, LinksPlantedInTheRollbackFolderAreNeverFollowed) {
    run_.AddAppFile("victim.txt", "must stay");
    const std::string rollback = run_.UpdaterTemp("1.0") + "rollback/";
    fs::create_directories(rollback);
    fs::permissions(run_.UpdaterTemp("1.0"), fs::perms::owner_all);
    fs::permissions(run_.TempFolder() + "updater_temp_TestApp", fs::perms::owner_all);
    fs::permissions(rollback, fs::perms::owner_all);
    for (const char* name : {"1-app", "journal", "2-notes.txt"}) {
        fs::create_symlink(run_.AppFolder() + "victim.txt", rollback + name);
    }
    const State before = Now();
    Update failing;
    failing.iniTail = FailingIni();
    Serve(failing);
    ASSERT_TRUE(Completes());
    EXPECT_TRUE(Same(before, Now())) << run_.Log();
}

// A journal planted in the rollback folder, with valid checksums, is
// replayed only within the folders it names as the run's targets (never the
// root) and puts back only backups from its own folder: a delete outside, a
// library to unregister outside and a "backup" from elsewhere are skipped,
// each with a log line.
TEST_F(InstallFaultsTest, APlantedJournalTouchesNothingOutsideTheRunsFolders) {
    TempDir outside;
    outside.Write("keep/file.txt", "keep");
    outside.Write("evil.so", "not a backup");
    const std::string rollback = run_.UpdaterTemp("1.0") + "rollback/";
    fs::create_directories(rollback);
    for (const std::string& folder :
         {rollback, run_.UpdaterTemp("1.0"), run_.TempFolder() + "updater_temp_TestApp/"}) {
        fs::permissions(folder, fs::perms::owner_all);
    }
    std::string app = run_.AppFolder();
    app.pop_back();
    const std::string keep = (outside / "keep").string();
    std::string text;
    for (const JournalRecord& record : std::vector<JournalRecord>{
             {"journal", {"1", "TestApp", "1.0"}},
             {"run", {"1"}},
             {"targets", {"/"}},
             {"delete", {keep}},
             {"unregister", {(outside / "evil.so").string()}},
             {"targets", {app}},
             {"copy", {(outside / "evil.so").string(), app + "/lib/core.so"}},
         }) {
        text += CInstallJournal::Line(record);
    }
    std::ofstream(rollback + "journal") << text;
    const State before = Now();

    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_EQ(TempDir::Read(outside / "keep/file.txt"), "keep");
    EXPECT_EQ(TempDir::Read(outside / "evil.so"), "not a backup");
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
    size_t skipped = 0;
    for (size_t at = 0; (at = lastOutput_.find("outside the folders of the run; skipped", at)) !=
                        std::string::npos;
         ++at) {
        ++skipped;
    }
    EXPECT_EQ(skipped, 3u) << lastOutput_;
}

// ---- Killed at every step ----
//
// After each kill the next start is a restore, which rolls back first and
// installs nothing; a restore then must give version 1.0 exactly, whether
// the run was rolled back or had committed. A start that installs the
// update again must do so from the whole old state: a restore after it
// gives version 1.0 exactly as well.

class KillAfterStepTest : public InstallFaultsTest, public ::testing::WithParamInterface<int> {};

TEST_P(KillAfterStepTest, TheNextStartLeavesTheOldStateNeverAMix) {
    const State before = Now();
    Serve(Update{});
    ChildResult killed = Start(std::to_string(GetParam()));
    const bool committed = Committed();
    if (killed.signal != SIGKILL) {
        ASSERT_EQ(killed.exitCode, 0) << killed.err;
        ASSERT_TRUE(committed) << "a run that was not killed ends committed";
    }
    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_EQ(lastOutput_.find("rolled back the unfinished install") != std::string::npos,
              !committed)
        << lastOutput_;
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
    EXPECT_EQ(Temporaries(), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, KillAfterStepTest, ::testing::Range(1, 14));

// Killed in the middle of the extraction, then again in the middle of the
// next start's rollback: the start after that finishes the rollback and
// installs the update whole.
class KillDuringRollbackTest : public InstallFaultsTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(KillDuringRollbackTest, AnInterruptedRecoveryIsFinishedByTheNextStart) {
    const State before = Now();
    Serve(Update{});
    ASSERT_EQ(Start("2:15").signal, SIGKILL);
    ASSERT_EQ(Start(std::to_string(GetParam()), Mode::kRestore).signal, SIGKILL)
        << "killed during the recovery's rollback";
    ASSERT_TRUE(Completes());
    ASSERT_TRUE(Committed()) << run_.Log();
    EXPECT_EQ(Temporaries(), "");
    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
}

INSTANTIATE_TEST_SUITE_P(Steps, KillDuringRollbackTest, ::testing::Values(1, 2, 5, 9));

// A failed update whose own rollback is killed part-way: the next start
// finishes it before it installs the update.
class KillDuringFailedUpdateTest : public InstallFaultsTest,
                                   public ::testing::WithParamInterface<int> {};

TEST_P(KillDuringFailedUpdateTest, TheNextStartFinishesTheRollback) {
    const State before = Now();
    Update failing;
    failing.iniTail = FailingIni();
    Serve(failing);
    EXPECT_EQ(Start(std::to_string(GetParam())).signal, SIGKILL) << "the step is within the run";
    Serve(Update{});
    ASSERT_TRUE(Completes());
    const std::string log = run_.Log();
    EXPECT_NE(log.find("rolled back the unfinished install"), std::string::npos) << log;
    ASSERT_TRUE(Committed()) << log;
    EXPECT_EQ(Temporaries(), "");
    ASSERT_TRUE(Completes(Mode::kRestore));
    EXPECT_TRUE(Same(before, Now())) << lastOutput_;
}

INSTANTIATE_TEST_SUITE_P(Steps, KillDuringFailedUpdateTest, ::testing::Values(8, 10, 14, 20));

}  // namespace
}  // namespace kivora::test
