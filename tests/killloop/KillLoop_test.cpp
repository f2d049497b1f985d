// The updater killed at random moments, many times over: a 2,000-file update
// with every kind of action is timed once (T), then update runs and restores
// are ended with SIGKILL at a random moment in [0, 1.1 T], and a start after
// each kill (one that only repairs: the description is not there) must leave
// the application exactly old or exactly new - the whole tree, the INI file,
// the registry store, the shortcut and the settings' version. The power-cut
// variant also drops whatever the journal had written but not yet synced at
// the kill.
//
// The random moments come from a seed printed with the counts; set
// KIVORA_KILL_LOOP_SEED to repeat a run, KIVORA_KILL_LOOP_KILLS to change the
// number of kills (100).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "install/TestPowerCut.h"
#include "platform/RegistryStore.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
// The package rewrites the files of the first kRewritten folders and brings
// kAdded files in a new folder: with bin/app, 2,000 entries.
constexpr int kRewritten = 18;
constexpr int kAdded = 199;
// Past this the loop stops and fails rather than run into ctest's limit.
constexpr auto kBudget = std::chrono::minutes(9);

std::string DataFile(int folder, int file) {
    char name[32];
    std::snprintf(name, sizeof name, "data/d%02d/f%03d", folder, file);
    return name;
}

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

struct State {
    TreeSnapshot app;
    TreeSnapshot registry;
    TreeSnapshot desktop;
    std::string settingsVersion;

    bool operator==(const State&) const = default;
    std::string Diff(const State& other) const {
        std::string diff =
            app.Diff(other.app) + registry.Diff(other.registry) + desktop.Diff(other.desktop);
        if (settingsVersion != other.settingsVersion) {
            diff += "settings version " + settingsVersion + " / " + other.settingsVersion + "\n";
        }
        return diff;
    }
};

struct Counts {
    int kills = 0;
    int updateKills = 0;
    int restoreKills = 0;
    int endedBeforeTheKill = 0;
    int old = 0;
    int updated = 0;
    int mixed = 0;

    std::string Text(unsigned long seed) const {
        return "kill loop, seed " + std::to_string(seed) + ": " + std::to_string(kills) +
               " kills (" + std::to_string(updateKills) + " during updates, " +
               std::to_string(restoreKills) + " during restores), " +
               std::to_string(endedBeforeTheKill) + " runs ended before their kill; after the " +
               "next start: old " + std::to_string(old) + " / new " + std::to_string(updated) +
               " / mixed " + std::to_string(mixed);
    }
};

class KillLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PutTheRunOnATmpfs();
        ASSERT_TRUE(run_.StartServer());
        InstallOldVersion();
        run_.Server().AddFile("pkg.zip", Package());
        run_.Server().AddFile("notes.txt", "notes 2.0\n");
        run_.WriteSettings("TestApp", "1.0");
        // A sanitizer build sometimes finds a block of OpenSSL's per-thread
        // state still held at exit; not what this test looks at.
        const std::string suppressions = run_.UpdaterFolder() + "lsan.supp";
        std::ofstream(suppressions) << "leak:libcrypto.so\n";
        run_.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);
    }

    void TearDown() override {
        if (!tmpfs_.empty()) {
            ::umount2(tmpfs_.c_str(), MNT_DETACH);
        }
    }

    // The run's folders on a tmpfs in a mount namespace of this test
    // program: the updater syncs what it writes, and on the disk the tests
    // share with every other program a sync waits for all of their writes,
    // which would take most of the loop's minutes. A kill loses nothing a
    // sync would have kept (the kernel keeps the written pages), and the
    // power-cut variant cuts its journals itself. Where no namespace can be
    // made, the folders stay where they are.
    void PutTheRunOnATmpfs() {
        const std::string root = fs::path(run_.AppFolder()).parent_path().parent_path().string();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1g,mode=0700") != 0) {
            std::printf("the run's folders stay on the disk (no tmpfs: %s)\n",
                        std::strerror(errno));
            return;
        }
        tmpfs_ = root;
        for (const std::string& folder : {run_.AppFolder(), run_.UpdaterFolder(), run_.TempFolder(),
                                          run_.HomeFolder(), run_.RegistryFolder()}) {
            fs::create_directories(folder);
        }
    }

    void InstallOldVersion() {
        run_.AddAppFile("bin/app", "#!/bin/sh\necho 1.0\n", 0755);
        for (int d = 0; d < kFolders; ++d) {
            for (int f = 0; f < kFilesPerFolder; ++f) {
                run_.AddAppFile(DataFile(d, f), "1.0 " + DataFile(d, f), f % 10 ? 0644 : 0444);
            }
        }
        run_.AddAppFile("lib/core.so", "core 1.0");
        run_.AddAppFile("share/notes.txt", "notes 1.0");
        for (int i = 0; i < 5; ++i) {
            run_.AddAppFile("obsolete/o" + std::to_string(i), "old data");
        }
        run_.AddAppFile("app.ini", "[Main]\r\nGreeting=1.0\r\n; kept\r\n");
        fs::create_symlink("core.so", run_.AppFolder() + "lib/current.so");
        fs::create_directories(run_.AppFolder() + "empty");
        fs::create_directories(run_.HomeFolder() + "Desktop");
        const char* saved = std::getenv("KIVORA_REGISTRY_DIR");
        const std::string old = saved ? saved : "";
        setenv("KIVORA_REGISTRY_DIR", run_.RegistryFolder().c_str(), 1);
        {
            RegistryStore store("HKEY_CURRENT_USER");
            store.CreateKey("Software\\KivoraKillLoop");
            store.SetValue("Software\\KivoraKillLoop", "Version", RegValue::FromString("1.0"));
        }
        setenv("KIVORA_REGISTRY_DIR", old.c_str(), 1);
    }

    static std::string Package() {
        TempDir src;
        src.Write("bin/app", "#!/bin/sh\necho 2.0\n");
        fs::permissions(src / "bin/app", static_cast<fs::perms>(0755));
        for (int d = 0; d < kRewritten; ++d) {
            for (int f = 0; f < kFilesPerFolder; ++f) {
                src.Write(DataFile(d, f), "2.0 " + DataFile(d, f) + std::string(f % 7 * 100, 'x'));
            }
        }
        for (int f = 0; f < kAdded; ++f) {
            src.Write("data/new/f" + std::to_string(f), "new in 2.0 #" + std::to_string(f));
        }
        RunChild({"/bin/sh", "-c", "cd '" + src.path().string() + "' && zip -qr pkg.zip bin data"});
        return TempDir::Read(src / "pkg.zip");
    }

    // File copies over files and to a new one, a read-only attribute, an
    // unzip, deletes, a link, a folder removed and one given other bits, a
    // program run; INI items; registry values; a shortcut.
    std::string Description() {
        std::string deletes;
        for (int i = 0; i < 5; ++i) {
            deletes += "<ACTION type=\"delete\"><LOCATION>%base%obsolete/o" + std::to_string(i) +
                       "</LOCATION></ACTION>\n";
        }
        for (int f = 0; f < 10; ++f) {
            deletes += "<ACTION type=\"delete\"><LOCATION>%base%" + DataFile(kFolders - 1, f) +
                       "</LOCATION></ACTION>\n";
        }
        return R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <CONSTANTS><CONSTANT name="base" value="%approot%/"/></CONSTANTS>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="package">
      <ACTION type="download"><LOCATION>)" +
               run_.Server().Url("pkg.zip") +
               R"(</LOCATION><DESTINATION>pkg.zip</DESTINATION></ACTION>
      <ACTION type="unzip"><LOCATION>%updatertemp%pkg.zip</LOCATION><DESTINATION>%base%</DESTINATION></ACTION>
    </FILE>
    <FILE name="notes">
      <ACTION type="download"><LOCATION>)" +
               run_.Server().Url("notes.txt") + R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION><NEWLOCATION>%base%share/notes.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION><NEWLOCATION>%base%lib/core.so</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION><NEWLOCATION>%base%share/more/notes.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
      <ACTION type="setfileattr"><LOCATION>%base%share/notes.txt</LOCATION><ATTRIBUTES>readonly</ATTRIBUTES></ACTION>
    </FILE>
    <FILE name="cleanup">
      )" + deletes +
               R"(<ACTION type="link"><LOCATION>%base%lib/current.so</LOCATION><TARGET>../bin/app</TARGET></ACTION>
      <ACTION type="removefolder"><LOCATION>%base%empty</LOCATION></ACTION>
      <ACTION type="folder" mode="0700"><LOCATION>%base%share</LOCATION></ACTION>
      <ACTION type="run"><LOCATION>/bin/sh</LOCATION><PARAMETERS>-c "exit 0"</PARAMETERS><WAIT>true</WAIT></ACTION>
    </FILE>
  </FILES>
  <INI>
    <ITEM><LOCATION>%base%app.ini</LOCATION><GROUP>Main</GROUP><KEY>Greeting</KEY><VALUE>2.0</VALUE></ITEM>
    <ITEM><LOCATION>%base%app.ini</LOCATION><GROUP>Main</GROUP><KEY>Added</KEY><VALUE>yes</VALUE></ITEM>
    <ITEM><LOCATION>%base%app.ini</LOCATION><GROUP>New</GROUP><KEY>Key</KEY><VALUE>value</VALUE></ITEM>
  </INI>
  <REGISTRY>
    <ITEM type="string"><KEY>HKEY_CURRENT_USER\Software\KivoraKillLoop\Version</KEY><VALUE>2.0</VALUE></ITEM>
    <ITEM type="dword"><KEY>HKEY_CURRENT_USER\Software\KivoraKillLoop\New\Build</KEY><VALUE>42</VALUE></ITEM>
  </REGISTRY>
  <SHORTCUTS askuser="false">
    <SHORTCUT><TARGETFILE>%base%bin/app</TARGETFILE><LINKFILE>%desktopcurrentuser%TestApp.desktop</LINKFILE></SHORTCUT>
  </SHORTCUTS>
</UPDATEINFO>
)";
    }

    State Now() const {
        State s;
        s.app = TreeSnapshot::Of(run_.AppFolder());
        s.registry = TreeSnapshot::Of(run_.RegistryFolder(), ".lock");
        s.desktop = TreeSnapshot::Of(run_.HomeFolder() + "Desktop");
        const std::string settings = run_.SettingsText();
        const size_t at = settings.find("VERSION=");
        s.settingsVersion = settings.substr(at + 8, settings.find('\r', at) - at - 8);
        return s;
    }

    // The shipped build when there is one: under the sanitizers a run takes
    // several times as long, and the loop's runs would not fit its minutes.
    static std::string Updater() {
        const char* release = std::getenv("KIVORA_RELEASE_DIR");
        return release && fs::exists(std::string(release) + "/kivoraupdater")
                   ? std::string(release) + "/kivoraupdater"
                   : UpdaterBinary();
    }

    enum class Kind { kUpdate, kRestore };
    // A start of the updater, ended with SIGKILL after `killAt` unless it
    // ended before.
    ChildResult Start(Kind kind, milliseconds killAt) {
        run_.SetDeadline(killAt);
        ChildResult r = kind == Kind::kUpdate
                            ? run_.RunProgram(Updater(), {"-appname", "TestApp", "-mode", "hidden"})
                            : run_.RunProgram(Updater(), {"-appname", "TestApp", "-restore"});
        run_.SetDeadline(std::chrono::seconds(120));
        return r;
    }
    // A whole run; its time.
    milliseconds Complete(Kind kind) {
        const auto start = Clock::now();
        ChildResult r = Start(kind, std::chrono::seconds(120));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << run_.Log();
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    }
    // A start that only finishes what a killed run left: the description is
    // not there, so after its recovery the update stops at the download.
    void Repair() {
        const std::string description = run_.Server().DocRoot() + "/UpdateInfo.xml";
        const std::string text = TempDir::Read(description);
        fs::remove(description);
        ChildResult r = Start(Kind::kUpdate, std::chrono::seconds(120));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err << run_.Log();
        run_.Server().AddFile("UpdateInfo.xml", text);
    }

    std::string PowerCutRecord() const { return run_.HomeFolder() + "power-cut-record"; }
    // What a power cut at the kill loses of the journal: every byte after
    // the length its last sync made durable.
    void CutJournalToItsSyncedLength() {
        const std::string record = TempDir::Read(PowerCutRecord());
        const size_t tab = record.find('\t');
        if (tab == std::string::npos) {
            return;
        }
        const auto length = static_cast<uintmax_t>(std::stoull(record.substr(0, tab)));
        const std::string journal = record.substr(tab + 1, record.find('\n') - tab - 1);
        std::error_code ec;
        if (fs::file_size(journal, ec) > length && !ec) {
            fs::resize_file(journal, length);
            ++cuts_;
        }
    }

    // Kills `kills` runs; `powerCut` also cuts their journals back.
    void Loop(bool powerCut) {
        const auto seed = static_cast<unsigned long>(
            EnvNumber("KIVORA_KILL_LOOP_SEED", static_cast<long>(std::random_device{}() >> 1)));
        const int kills = static_cast<int>(EnvNumber("KIVORA_KILL_LOOP_KILLS", 100));
        std::printf("kill loop seed %lu (KIVORA_KILL_LOOP_SEED repeats it)\n", seed);
        std::fflush(stdout);
        RecordProperty("seed", std::to_string(seed));
        const auto start = Clock::now();

        // Set before T is measured: the journal's syncs take longer with it.
        if (powerCut) {
            run_.SetEnvironment(CTestPowerCut::kVariable, PowerCutRecord());
        }
        run_.ServeDescription(Description());
        const State old = Now();
        const milliseconds updateTime = Complete(Kind::kUpdate);
        const State updated = Now();
        ASSERT_NE(updated.settingsVersion, old.settingsVersion) << run_.Log();
        const milliseconds restoreTime = Complete(Kind::kRestore);
        ASSERT_EQ(Now(), old) << old.Diff(Now());
        std::printf("%s; T: update %lld ms, restore %lld ms\n", Updater().c_str(),
                    static_cast<long long>(updateTime.count()),
                    static_cast<long long>(restoreTime.count()));

        std::mt19937_64 random(seed);
        Counts counts;
        bool isOld = true;
        int oldInARow = 0;
        while (counts.kills < kills && counts.mixed == 0) {
            if (Clock::now() - start > kBudget) {
                ADD_FAILURE() << "over the time budget: " << counts.Text(seed);
                break;
            }
            // Kills that keep ending old never reach a restore: then one
            // update runs whole so that restores are killed too.
            if (isOld && oldInARow == 8) {
                Complete(Kind::kUpdate);
                ASSERT_EQ(Now(), updated) << updated.Diff(Now());
                isOld = false;
            }
            const Kind kind = isOld ? Kind::kUpdate : Kind::kRestore;
            const milliseconds t = kind == Kind::kUpdate ? updateTime : restoreTime;
            const milliseconds killAt{
                std::uniform_int_distribution<long long>(0, t.count() * 11 / 10)(random)};
            fs::remove(PowerCutRecord());
            const ChildResult r = Start(kind, killAt);
            if (r.timedOut) {
                ++counts.kills;
                ++(kind == Kind::kUpdate ? counts.updateKills : counts.restoreKills);
                if (powerCut) {
                    CutJournalToItsSyncedLength();
                }
            } else {
                ++counts.endedBeforeTheKill;
                EXPECT_EQ(r.exitCode, 0) << r.out << r.err << run_.Log();
            }
            Repair();
            const State now = Now();
            if (now == old) {
                ++counts.old;
                oldInARow = isOld ? oldInARow + 1 : 0;
                isOld = true;
            } else if (now == updated) {
                ++counts.updated;
                isOld = false;
                oldInARow = 0;
            } else {
                ++counts.mixed;
                ADD_FAILURE() << (kind == Kind::kUpdate ? "update" : "restore") << " killed after "
                              << killAt.count() << " ms left a mix.\nAgainst the old state:\n"
                              << old.Diff(now) << "Against the new state:\n"
                              << updated.Diff(now) << run_.Log();
            }
        }
        std::printf("%s%s\n", counts.Text(seed).c_str(),
                    powerCut ? (", journals cut back " + std::to_string(cuts_)).c_str() : "");
        EXPECT_EQ(counts.mixed, 0);
        EXPECT_GE(counts.kills, kills);
        EXPECT_GT(counts.restoreKills, 0);
        if (powerCut) {
            EXPECT_GT(cuts_, 0) << "no kill fell between a journal write and its sync";
        }
    }

    UpdateRun run_;
    std::string tmpfs_;  // mounted over the run's folders; empty: none
    int cuts_ = 0;
};

TEST_F(KillLoopTest, EveryKilledUpdateOrRestoreEndsExactlyOldOrNew) {
    Loop(false);
}

TEST_F(KillLoopTest, APowerCutThatDropsTheJournalsUnsyncedWritesEndsExactlyOldOrNew) {
    Loop(true);
}

}  // namespace
}  // namespace kivora::test
