// An application and its %temp% on one small volume (a tmpfs in a private
// mount namespace): an update that does not fit must stop before its first
// change, and a run cut short there must be undone by the next start even
// when nothing is left free on the volume - exactly the old tree, never a mix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TreeSnapshot.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 2000;
constexpr int kBigSize = 3 * 1024 * 1024;

std::string SmallName(int i) {
    return "data/d" + std::to_string(i / 100) + "/f" + std::to_string(i);
}

class FullVolumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(run_.StartServer());
        run_.AddAppFile("bin/app", "#!/bin/sh\necho 1.0\n", 0755);
        for (int i = 0; i < kSmallFiles; ++i) {
            run_.AddAppFile(SmallName(i), "1.0 #" + std::to_string(i), i % 7 ? 0644 : 0600);
        }
        fs::create_symlink("../bin/app", run_.AppFolder() + "data/app-link");
        run_.Server().AddFile("pkg.zip", Package());
        run_.ServeDescription(Description());
        run_.WriteSettings("TestApp", "1.0");
        const std::string suppressions = run_.UpdaterFolder() + "lsan.supp";
        std::ofstream(suppressions) << "leak:libcrypto.so\n";
        run_.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);
        before_ = TreeSnapshot::Of(run_.AppFolder());
    }

    // Every small file rewritten, the program replaced and a 3 MiB file
    // that does not compress added.
    static std::string Package() {
        TempDir src;
        for (int i = 0; i < kSmallFiles; ++i) {
            src.Write(SmallName(i), "2.0 #" + std::to_string(i));
        }
        src.Write("bin/app", "#!/bin/sh\necho 2.0\n");
        fs::permissions(src / "bin/app", static_cast<fs::perms>(0755));
        RunChild({"/bin/sh", "-c",
                  "cd '" + src.path().string() + "' && head -c " + std::to_string(kBigSize) +
                      " /dev/urandom > big.bin && zip -qr pkg.zip bin data big.bin"});
        return TempDir::Read(src / "pkg.zip");
    }

    std::string Description() {
        return R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="package">
      <ACTION type="download"><LOCATION>)" +
               run_.Server().Url("pkg.zip") +
               R"(</LOCATION><DESTINATION>pkg.zip</DESTINATION></ACTION>
      <ACTION type="unzip"><LOCATION>%updatertemp%pkg.zip</LOCATION><DESTINATION>%approot%/</DESTINATION></ACTION>
    </FILE>
  </FILES>
</UPDATEINFO>
)";
    }

    // Runs `steps` (shell commands; "$UPDATER" is the updater program) in a
    // private mount namespace where the application folder is a tmpfs of
    // `size` that also holds %temp% ("$APP/.tmp"). Afterwards the
    // application tree is in Out("app") and the rollback folder's listing
    // in Out("rollback"). Skips where no tmpfs can be mounted.
    void RunOnOneVolume(const std::string& size, const std::string& steps) {
        const std::string out = OutFolder();
        fs::create_directories(out);
        fs::create_directories(Stash());
        RunChild({"/bin/sh", "-c", "cp -a '" + run_.AppFolder() + ".' '" + Stash() + "'"});
        const std::string script =
            "APP='" + Without(run_.AppFolder()) + "'; OUT='" + out + "'; UPDATER=\"$1\"\n" +
            "mount -t tmpfs -o size=" + size + " tmpfs \"$APP\" || exit 99\n" + "cp -a '" +
            Stash() + "/.' \"$APP/\" && chmod --reference='" + Stash() + "' \"$APP\" || exit 98\n" +
            "mkdir -m 700 \"$APP/.tmp\"; export TMPDIR=\"$APP/.tmp\"\n" + steps + "\n" +
            "ls -A \"$TMPDIR/updater_temp_TestApp/1.0/rollback\" > \"$OUT/rollback\"\n" +
            "cp \"$TMPDIR/updater_temp_TestApp/1.0/rollback/journal\" \"$OUT/journal\"\n" +
            "mkdir \"$OUT/app\" && cp -a \"$APP/.\" \"$OUT/app/\" && rm -rf \"$OUT/app/.tmp\"\n";
        ChildResult r = run_.RunWrapped(
            {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh"},
            {});
        if (r.exitCode == 99) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
        }
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    static std::string Without(std::string folder) {
        folder.pop_back();
        return folder;
    }
    std::string OutFolder() const { return run_.HomeFolder() + "out"; }
    std::string Stash() const { return run_.HomeFolder() + "stash"; }
    std::string Out(const std::string& name) const { return OutFolder() + "/" + name; }
    std::string Read(const std::string& name) const { return UpdateRun::Read(Out(name)); }

    UpdateRun run_;
    TreeSnapshot before_;
};

// A 13 MiB volume: the old files, the package and the new files do not
// fit together. The run stops before any change and says how much it needs.
TEST_F(FullVolumeTest, AnUpdateThatDoesNotFitStopsBeforeItsFirstChange) {
    RunOnOneVolume("13m", "\"$UPDATER\" -appname TestApp -mode hidden\n");
    if (IsSkipped()) {
        return;
    }
    const std::string log = run_.Log();
    EXPECT_NE(log.find("ERROR: not enough space for the "), std::string::npos) << log;
    EXPECT_NE(log.find(" bytes needed, "), std::string::npos) << log;
    EXPECT_EQ(log.find("BACKUP: start backup"), std::string::npos) << log;
    EXPECT_TRUE(SameTree(before_, TreeSnapshot::Of(Out("app"))));
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0\r"), std::string::npos);
}

// Killed in the middle of the extraction, then the volume is filled to the
// last block: the next start's recovery needs no new space (the backups are
// renamed back, the journal's room was taken before the first change), ends
// exactly old and leaves nothing of the run in the rollback area.
TEST_F(FullVolumeTest, ARecoveryOnAFullVolumeEndsExactlyOld) {
    RunOnOneVolume("40m",
                   "KIVORA_TEST_KILL_AFTER_STEP=2:1000 \"$UPDATER\" -appname TestApp -mode hidden\n"
                   "echo \"killed: $?\" > \"$OUT/killed\"\n"
                   "dd if=/dev/zero of=\"$APP/.tmp/fill\" bs=1M 2>/dev/null\n"
                   "dd if=/dev/zero of=\"$APP/.tmp/fill2\" bs=4k 2>/dev/null\n"
                   "df -B1 --output=avail \"$APP\" | tail -1 > \"$OUT/free\"\n"
                   "\"$UPDATER\" -appname TestApp -restore > \"$OUT/restore\"\n"
                   "echo \"recovery: $?\" > \"$OUT/recovery\"\n"
                   "rm -f \"$APP/.tmp/fill\" \"$APP/.tmp/fill2\"\n");
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(Read("killed"), "killed: 137\n") << "the kill came during the extraction";
    EXPECT_EQ(std::stoll(Read("free")), 0) << "the volume was full for the recovery";
    EXPECT_EQ(Read("recovery"), "recovery: 0\n");
    const std::string log = Read("restore");  // a restore logs to its output
    EXPECT_NE(log.find("rolled back the unfinished install of TestApp"), std::string::npos) << log;
    EXPECT_NE(log.find(" (0 failed)"), std::string::npos) << log;
    EXPECT_TRUE(SameTree(before_, TreeSnapshot::Of(Out("app"))));
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0\r"), std::string::npos);
    EXPECT_NE(Read("journal").find("\nrolledback\t"), std::string::npos)
        << "the rollback's records fitted in the room kept for them";
    EXPECT_EQ(Read("rollback"), "journal\n") << "the backups were used up or removed";
}

}  // namespace
}  // namespace kivora::test
