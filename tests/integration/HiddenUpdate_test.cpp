// Whole hidden-mode updates run by the real updater against a local nginx.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Installs a version 1.0, lets the updater bring it to 2.0 and compares files, modes, settings and
// registry with what is expected. SetUp makes the installation and puts the downloads on the
// server; each test then serves a description and starts the updater. One test follows a success
// down to the restore information, one makes a late step fail, and one restores after a success.
// The last two share ExpectVersionOneUntouched, so the files of SetUp, the actions of Description
// and that method have to change together.
constexpr const char* kOldApp = "#!/bin/sh\necho app 1.0\n";
constexpr const char* kNewApp = "#!/bin/sh\necho app 2.0\n";
// The comment line, the second key and the CRLF line ends are there to show that an INI action
// changes its one value and keeps the rest byte for byte.
constexpr const char* kOldIni = "[Main]\r\nGreeting=1.0\r\n; comment kept\r\nColour=blue\r\n";

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// file that cannot be read gives -1, which equals no mode but has every bit set, so a check that
// masks the result needs a check of the content beside it.
int Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The registry of a run, read through the store itself.
std::optional<RegValue> RegistryValue(const UpdateRun& run, const std::string& subKey,
                                      const std::string& name) {
    std::string saved = std::getenv("KIVORA_REGISTRY_DIR");
    // The variable belongs to the whole test process, so it points at the run's folder for this
    // one read and is put back before the return.
    setenv("KIVORA_REGISTRY_DIR", run.RegistryFolder().c_str(), 1);
    auto value = RegistryStore("HKEY_CURRENT_USER").GetValue(subKey, name);
    setenv("KIVORA_REGISTRY_DIR", saved.c_str(), 1);
    return value;
}

class HiddenUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(run_.StartServer());
        run_.AddAppFile("bin/app", kOldApp, 0755);
        run_.AddAppFile("obsolete.txt", "old data\n");
        run_.AddAppFile("app.ini", kOldIni);
        run_.AddAppFile("doc/notes.txt", "notes 1.0\n");
        run_.Server().AddFile("pkg.zip", MakePackage());
        run_.Server().AddFile("notes.txt", "notes 2.0\n");
        run_.WriteSettings("TestApp", "1.0");
        // Read back after WriteSettings, so that the success test can compare the whole text and
        // not just the version.
        settingsBefore_ = run_.SettingsText();
    }

    // bin/app (2.0, executable) and data/new.txt, zipped with the zip tool.
    std::string MakePackage() {
        TempDir src;
        fs::path app = src.Write("bin/app", kNewApp);
        // The mode has to be set before zipping: zip stores it in the archive, and the tests
        // expect the unpacked program to be executable.
        fs::permissions(app, static_cast<fs::perms>(0755), fs::perm_options::replace);
        src.Write("data/new.txt", "new in 2.0\n");
        // Changing into the folder first keeps the stored names relative, such as bin/app, so they
        // unpack below the application folder.
        RunChild({"/bin/sh", "-c", "cd '" + src.path().string() + "' && zip -qr pkg.zip bin data"});
        return TempDir::Read(src / "pkg.zip");
    }

    // Every kind of action; `tail` goes at the end of INI (to make it fail).
    std::string Description(const std::string& iniTail = {}) {
        // Listed before the served package, so each update first meets a source that is expected
        // to fail and has to go on to the second.
        const std::string dead = "http://127.0.0.1:9/down/pkg.zip";
        // The order matters: downloads precede the actions that use them, and iniTail follows a
        // good INI item, so a failure there comes after files were already changed. The pieces are
        // raw strings, which end at the first closing parenthesis followed by a quote.
        return R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <CONSTANTS><CONSTANT name="base" value="%approot%/"/></CONSTANTS>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="package">
      <ACTION type="download"><LOCATION>)" +
               dead + R"(</LOCATION><LOCATION>)" + run_.Server().Url("pkg.zip") +
               R"(</LOCATION><DESTINATION>pkg.zip</DESTINATION></ACTION>
      <ACTION type="unzip"><LOCATION>%updatertemp%pkg.zip</LOCATION><DESTINATION>%base%</DESTINATION></ACTION>
    </FILE>
    <FILE name="notes">
      <ACTION type="download"><LOCATION>)" +
               run_.Server().Url("notes.txt") + R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%notes.txt</OLDLOCATION><NEWLOCATION>%base%doc/notes.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
      <ACTION type="setfileattr"><LOCATION>%base%doc/notes.txt</LOCATION><ATTRIBUTES>readonly</ATTRIBUTES></ACTION>
    </FILE>
    <FILE name="cleanup">
      <ACTION type="delete"><LOCATION>%base%obsolete.txt</LOCATION></ACTION>
      <ACTION type="run"><LOCATION>/bin/sh</LOCATION><PARAMETERS>-c "echo ran with \"two words\" > '%base%ran.txt'"</PARAMETERS><WAIT>true</WAIT></ACTION>
    </FILE>
  </FILES>
  <INI>
    <ITEM><LOCATION>%base%app.ini</LOCATION><GROUP>Main</GROUP><KEY>Greeting</KEY><VALUE>2.0</VALUE></ITEM>)" +
               iniTail + R"(
  </INI>
  <REGISTRY>
    <ITEM type="string"><KEY>HKEY_CURRENT_USER\Software\KivoraTest\Version</KEY><VALUE>2.0</VALUE></ITEM>
    <ITEM type="dword"><KEY>HKEY_CURRENT_USER\Software\KivoraTest\Build</KEY><VALUE>42</VALUE></ITEM>
  </REGISTRY>
  <SHORTCUTS askuser="false">
    <SHORTCUT><TARGETFILE>%base%bin/app</TARGETFILE><LINKFILE>%desktopcurrentuser%TestApp.desktop</LINKFILE></SHORTCUT>
  </SHORTCUTS>
  <SECTIONS><SECTION name="Core" title="Core files" version="2.0"/></SECTIONS>
</UPDATEINFO>
)";
    }

    std::string App(const std::string& name) const { return run_.AppFolder() + name; }
    std::string SettingsBefore() const { return settingsBefore_; }

    void ExpectVersionOneUntouched() {
        EXPECT_EQ(UpdateRun::Read(App("bin/app")), kOldApp);
        EXPECT_EQ(Mode(App("bin/app")), 0755);
        EXPECT_EQ(UpdateRun::Read(App("obsolete.txt")), "old data\n");
        EXPECT_EQ(UpdateRun::Read(App("app.ini")), kOldIni);
        EXPECT_EQ(UpdateRun::Read(App("doc/notes.txt")), "notes 1.0\n");
        // The update replaces this file and then makes it read-only, so going back has to return
        // the mode as well as the text.
        EXPECT_EQ(Mode(App("doc/notes.txt")), 0644);
        EXPECT_FALSE(fs::exists(App("data"))) << "a folder made by the unzip stays behind";
        EXPECT_FALSE(RegistryValue(run_, "Software\\KivoraTest", "Version").has_value());
    }

    UpdateRun run_;
    std::string settingsBefore_;
};

TEST_F(HiddenUpdateTest, EveryActionKindAndTheFilesItLeaves) {
    run_.ServeDescription(Description());
    ChildResult r = run_.Run({"-appname", "TestApp", "-mode", "hidden"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = run_.Log();
    // The exit code alone does not show success, since the failing update below is expected to end
    // with 0 too.
    ASSERT_NE(log.find("Update took"), std::string::npos) << log;

    EXPECT_EQ(UpdateRun::Read(App("bin/app")), kNewApp) << log;
    EXPECT_EQ(Mode(App("bin/app")) & 0111, 0111) << "the updated program stays executable";
    EXPECT_EQ(UpdateRun::Read(App("data/new.txt")), "new in 2.0\n");
    EXPECT_EQ(UpdateRun::Read(App("doc/notes.txt")), "notes 2.0\n");
    EXPECT_EQ(Mode(App("doc/notes.txt")) & 0222, 0) << "setfileattr readonly";
    EXPECT_FALSE(fs::exists(App("obsolete.txt")));
    // The escaped quotes reach the shell as quotes around "two words", and the shell removes them,
    // so the file holds the plain words.
    EXPECT_EQ(UpdateRun::Read(App("ran.txt")), "ran with two words\n");
    EXPECT_EQ(UpdateRun::Read(App("app.ini")),
              "[Main]\r\nGreeting=2.0\r\n; comment kept\r\nColour=blue\r\n");
    EXPECT_EQ(RegistryValue(run_, "Software\\KivoraTest", "Version"), RegValue::FromString("2.0"));
    EXPECT_EQ(RegistryValue(run_, "Software\\KivoraTest", "Build"), RegValue::FromDword(42));
    EXPECT_TRUE(fs::exists(run_.HomeFolder() + "Desktop/TestApp.desktop"));

    // What the finish leaves for the next run and for a restore.
    std::string settings = SettingsBefore();
    // Both texts are 11 characters long. Comparing the whole file then shows that the finish
    // changed nothing but the version.
    settings.replace(settings.find("VERSION=1.0"), 11, "VERSION=2.0");
    EXPECT_EQ(run_.SettingsText(), settings);
    // The served section "Core" is expected in lower case and without its title.
    EXPECT_EQ(UpdateRun::Read(run_.UpdaterFolder() + "sections_TestApp.xml"),
              "<?xml version=\"1.0\" ?><SECTIONS>\r\n<SECTION name=\"core\" version=\"2.0\"/>\r\n"
              "</SECTIONS>\r\n");
    // Each path the update changed is saved once, before its first change,
    // under a name of its own; what it made is deleted, its folders with it.
    const std::string app = run_.AppFolder();
    const std::string rollback = run_.UpdaterTemp("1.0") + "rollback/";
    const auto copy = [&](const std::string& backup, const std::string& name) {
        return "    <ACTION type=\"copy\" old=\"" + rollback + backup + "\" new=\"" + app + name +
               "\" />\r\n";
    };
    // The backup numbers follow the order of first changes: doc/notes.txt is changed twice but has
    // only number 2, and deletions take none. Just the first registry entry has createdkey,
    // because the second value finds the key already there. The file ran.txt has no entry, as the
    // shell command made it.
    const std::string expected =
        "<RESTOREINFO version=\"1.0\">\r\n  <SECTIONS>\r\n  </SECTIONS>\r\n  <ACTIONS>\r\n" +
        copy("1-app", "bin/app") + "    <ACTION type=\"delete\" location=\"" + app +
        "data\" />\r\n" + copy("2-notes.txt", "doc/notes.txt") +
        copy("3-obsolete.txt", "obsolete.txt") + copy("4-app.ini", "app.ini") +
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\Software\\KivoraTest\\Version\" "
        "value=\"\" existed=\"false\" createdkey=\"HKEY_CURRENT_USER\\Software\" />\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\Software\\KivoraTest\\Build\" "
        "value=\"\" existed=\"false\" />\r\n"
        "    <ACTION type=\"delete\" location=\"" +
        run_.HomeFolder() +
        "Desktop\" />\r\n"
        "  </ACTIONS>\r\n</RESTOREINFO>";
    const std::string info = UpdateRun::Read(run_.UpdaterTemp("1.0") + "restoreinfo.xml");
    // This has to stop the test on a mismatch, because the next lines cut off these two bytes as
    // the byte order mark.
    ASSERT_EQ(info.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(TextCodec::Utf16LeBytesToUtf8(info.substr(2)), expected);
    // The comparison above gives a readable difference; this one also holds the exact bytes, which
    // decoding could hide.
    EXPECT_EQ(info, "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(expected));
}

// By the time the second INI item fails, the package is unpacked, obsolete.txt is deleted and the
// first INI item is written, so there is something of each kind to undo.
TEST_F(HiddenUpdateTest, FailureHalfWayLeavesEverythingAsItWas) {
    // The second INI item cannot be written: nothing can be made below /proc.
    run_.ServeDescription(
        Description("<ITEM><LOCATION>/proc/kivora-none/x.ini</LOCATION><GROUP>G</GROUP><KEY>K</KEY>"
                    "<VALUE>V</VALUE></ITEM>"));
    ChildResult r = run_.Run({"-appname", "TestApp", "-mode", "hidden"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = run_.Log();
    // With an exit code of 0 either way, this log entry shows that the rollback ran.
    EXPECT_NE(log.find("CRollback::ExitInstance"), std::string::npos) << log;
    ExpectVersionOneUntouched();
    EXPECT_EQ(run_.SettingsText().find("VERSION=2.0"), std::string::npos);
    EXPECT_FALSE(fs::exists(run_.HomeFolder() + "Desktop/TestApp.desktop"));
}

TEST_F(HiddenUpdateTest, RestoreReturnsToThePreviousVersion) {
    run_.ServeDescription(Description());
    ASSERT_EQ(run_.Run({"-appname", "TestApp", "-mode", "hidden"}).exitCode, 0);
    // Without this, an update that had rolled itself back would also exit with 0, and the restore
    // would be checked against an application that never changed.
    ASSERT_EQ(UpdateRun::Read(App("bin/app")), kNewApp) << run_.Log();

    // The restore is a process of its own, so it can work only from what the update left on disk.
    ChildResult r = run_.Run({"-appname", "TestApp", "-restore"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectVersionOneUntouched();
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0"), std::string::npos) << run_.SettingsText();
}

}  // namespace
}  // namespace kivora::test
