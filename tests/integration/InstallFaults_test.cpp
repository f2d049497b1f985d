// Failures during an install, tried on the real updater: an update that
// fails, runs out of room or is killed at any moment must leave the
// application exactly as it was - files with their bytes and modes, links,
// folders, the INI file, the registry, the shortcut - or, when the next start
// installs the update again, exactly as the update makes it. Never a mix,
// and no temporary file left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    void SetUp() override { Install(run_); }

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
    // A description that offers nothing new: the next start only recovers.
    void ServeNothingNew() {
        Update none;
        none.version = "1.0";
        Serve(none);
    }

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

    ChildResult Start(const std::string& killAt = {}) {
        run_.SetEnvironment(CTestCrashPoint::kVariable, killAt);
        ChildResult r = run_.Run({"-appname", "TestApp", "-mode", "hidden"});
        run_.SetEnvironment(CTestCrashPoint::kVariable, "");
        return r;
    }
    // A start inside a private mount namespace with a tmpfs of `tmpfsOptions`
    // as %temp% (on another file system than the application, so backups are
    // copies) and a file-size limit of `fileSizeKiB` (0: none); `log` gets
    // its log. Skips the test where tmpfs cannot be mounted (check
    // IsSkipped()).
    void StartOnTmpfs(const std::string& tmpfsOptions, int fileSizeKiB, std::string& log) {
        const std::string script =
            "mount -t tmpfs -o " + tmpfsOptions + " tmpfs \"$TMPDIR\" || exit 99; trap '' XFSZ; " +
            (fileSizeKiB ? "ulimit -f " + std::to_string(fileSizeKiB * 2) + "; " : "") +
            "exec \"$@\"";
        ChildResult r = run_.RunWrapped(
            {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh"},
            {"-appname", "TestApp", "-mode", "hidden"});
        if (r.exitCode == 99) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        log = run_.Log();
    }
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
    ASSERT_EQ(Start().exitCode, 0);
    EXPECT_TRUE(Same(before, Now())) << run_.Log();

    Serve(Update{});
    ASSERT_EQ(Start().exitCode, 0);
    ASSERT_TRUE(Committed()) << run_.Log();
    ChildResult r = run_.Run({"-appname", "TestApp", "-restore"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Same(before, Now())) << r.out;
}

// 5. Two failed runs: what the first one saved never comes back in the
// second one's rollback.
TEST_F(InstallFaultsTest, EachRunStartsWithAnEmptyRollbackArea) {
    Update failing;
    failing.iniTail = FailingIni();
    Serve(failing);
    ASSERT_EQ(Start().exitCode, 0);
    fs::remove(run_.AppFolder() + "share/notes.txt");  // the user deletes a file in between
    fs::remove(run_.AppFolder() + "obsolete.txt");
    const State before = Now();
    ASSERT_EQ(Start().exitCode, 0);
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

    ASSERT_EQ(Start().exitCode, 0);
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

    ChildResult restored = run_.Run({"-appname", "TestApp", "-restore"});
    EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
    EXPECT_TRUE(Same(before, Now())) << restored.out;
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
    ASSERT_EQ(Start().exitCode, 0);
    EXPECT_TRUE(Same(before, Now())) << run_.Log();
}

// ---- Killed at every step ----

class KillAfterStepTest : public InstallFaultsTest, public ::testing::WithParamInterface<int> {};

// The update is killed after its N-th journal step; the next start (finding
// nothing new to install) must leave the old state, or the new one when the
// run had committed.
TEST_P(KillAfterStepTest, TheNextStartLeavesTheOldOrTheNewStateNeverAMix) {
    const State before = Now();
    Serve(Update{});
    ChildResult killed = Start(std::to_string(GetParam()));
    const bool wasKilled = killed.signal == SIGKILL;
    const bool committed = Committed();
    if (!wasKilled) {
        ASSERT_EQ(killed.exitCode, 0) << killed.err;
        ASSERT_TRUE(committed) << "a run that was not killed ends committed";
    }
    const State atKill = Now();
    ServeNothingNew();
    ChildResult next = Start();
    ASSERT_EQ(next.exitCode, 0) << next.err;
    if (committed) {
        EXPECT_TRUE(Same(atKill, Now())) << run_.Log();
    } else {
        EXPECT_TRUE(Same(before, Now())) << run_.Log();
        EXPECT_NE(run_.Log().find("rolled back the unfinished install"), std::string::npos);
    }
    EXPECT_EQ(Temporaries(), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, KillAfterStepTest, ::testing::Range(1, 16));

// Killed in the middle of the extraction, then again in the middle of the
// next start's rollback: the start after that finishes the rollback.
class KillDuringRollbackTest : public InstallFaultsTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(KillDuringRollbackTest, AnInterruptedRecoveryIsFinishedByTheNextStart) {
    const State before = Now();
    Serve(Update{});
    ASSERT_EQ(Start("2:15").signal, SIGKILL);
    ServeNothingNew();
    ChildResult recovering = Start(std::to_string(GetParam()));
    ASSERT_EQ(recovering.signal, SIGKILL) << "killed during the recovery's rollback";
    ASSERT_EQ(Start().exitCode, 0);
    EXPECT_TRUE(Same(before, Now())) << run_.Log();
    EXPECT_EQ(Temporaries(), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, KillDuringRollbackTest, ::testing::Values(1, 2, 5, 9));

// A failed update whose own rollback is killed part-way.
class KillDuringFailedUpdateTest : public InstallFaultsTest,
                                   public ::testing::WithParamInterface<int> {};

TEST_P(KillDuringFailedUpdateTest, TheNextStartFinishesTheRollback) {
    const State before = Now();
    Update failing;
    failing.iniTail = FailingIni();
    Serve(failing);
    ChildResult killed = Start(std::to_string(GetParam()));
    ServeNothingNew();
    ASSERT_EQ(Start().exitCode, 0);
    EXPECT_TRUE(Same(before, Now())) << run_.Log();
    EXPECT_EQ(Temporaries(), "");
    EXPECT_EQ(killed.signal, SIGKILL) << "the step is within the run";
}

INSTANTIATE_TEST_SUITE_P(Steps, KillDuringFailedUpdateTest, ::testing::Values(8, 10, 14, 20));

}  // namespace
}  // namespace kivora::test
