#include "core/Settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "BuildConfig.h"
#include "platform/IniFile.h"
#include "platform/ProtectedData.h"
#include "tests/support/CoreTestSupport.h"

namespace kivora {
namespace {

// Every test runs in its own updater folder (the current folder).
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() : cwd_(dir_.path()) { test::CoreResetInstances(); }
    ~SettingsTest() override { test::CoreResetInstances(); }

    CSettings& Load(const std::string& ini) {
        settingsFile_ = dir_.Write("KivoraUpdate.ini", ini).string();
        CSettings::Instance().Load(settingsFile_);
        return CSettings::Instance();
    }
    std::string Folder() const { return dir_.str(); }

    test::TempDir dir_;
    test::CoreCurrentDir cwd_;
    std::string settingsFile_;
};

void ExpectDefaults(const CSettings& s) {
    EXPECT_EQ(s.Language(), "");
    EXPECT_EQ(s.RunMode(), "full");
    EXPECT_EQ(s.LogoSmall(), "");
    EXPECT_EQ(s.Icon(), "");
    EXPECT_FALSE(s.CustomNotify());
    EXPECT_EQ(s.SelfUpdate(), "");
    EXPECT_EQ(s.LinkColorLink(), MakeColour(175, 175, 255));
    EXPECT_EQ(s.LinkColorHover(), MakeColour(0, 0, 255));
    EXPECT_EQ(s.UpdateUrl(), "");
    EXPECT_EQ(s.UpdateSelector(), "");
    EXPECT_EQ(s.ServerTimeout(), 5000);
    EXPECT_EQ(s.DescriptionKey(), build::kDefaultDescriptionKey);
    EXPECT_EQ(s.AppName(), "Unknown app");
    EXPECT_EQ(s.AppLocation(), "");
    EXPECT_EQ(s.AppRoot(), "");
    EXPECT_EQ(s.AppVersion(), "0.0.0.0");
    EXPECT_FALSE(s.CheckConnection());
    EXPECT_EQ(s.TestHost1(), "www.debian.org");
    EXPECT_EQ(s.TestHost2(), "www.kernel.org");
    EXPECT_EQ(s.TestPort(), 80);
    EXPECT_EQ(s.ProxyType(), "");
    EXPECT_EQ(s.NotifyTitleColor(), MakeColour(255, 255, 255));
    EXPECT_EQ(s.NotifyTitleRect(), Rect{});
    EXPECT_EQ(s.NotifyCloseRect(), Rect{});
    EXPECT_EQ(s.NotifyTitleFontFace(), "Verdana");
    EXPECT_EQ(s.NotifyTitleFontSize(), 12);
    EXPECT_EQ(s.NotifySpeedFadeIn(), 10);
    EXPECT_EQ(s.NotifySpeedFadeOut(), 10);
    EXPECT_EQ(s.NotifyShowTime(), 30);
    EXPECT_EQ(s.NotifyTransparency(), 200);
    EXPECT_EQ(s.NotifyTransparentColor(), MakeColour(255, 0, 255));
}

TEST_F(SettingsTest, MissingEmptyOrUnreadableFileGivesDefaults) {
    CSettings& s = CSettings::Instance();
    s.Load(Folder() + "missing.ini");
    ExpectDefaults(s);
    EXPECT_EQ(s.FilePath(), Folder() + "missing.ini");

    ExpectDefaults(Load(""));
    ExpectDefaults(Load("\n\n[UPDATER]\n; nothing\n"));

    std::filesystem::create_directory(dir_ / "folder.ini");
    s.Load(Folder() + "folder.ini");
    ExpectDefaults(s);
}

TEST_F(SettingsTest, ConvertsEveryKindOfValue) {
    CSettings& s = Load(
        "[updater]\n"
        "Language=User\n"
        "RunMode=Silent\n"
        "LogoSmall=img/../img/small.bmp\n"
        "Icon=/abs/icon.png\n"
        "CustomNotify=TRUE\n"
        "LinkColorLink=R10\n"
        "LinkColorHover=B12,R7\n"
        "[UPDATEINFO]\n"
        "ServerTimeout=12abc\n"
        "Key=0123456789abcdef\n"
        "[CONNECTION]\n"
        "CheckConnection=yes\n"
        "TestPort=99999\n"
        "[PROXY]\n"
        "Type=Manual\n"
        "HTTP=proxy:3128\n"
        "[NOTIFY]\n"
        "TitleRect=1,2,3,4\n"
        "DescriptionRect=5, 6\n"
        "TitleFontSize=abc\n"
        "TitleFontStyle=bold italic\n"
        "Transparency=-5\n");
    EXPECT_EQ(s.Language(), "user");
    EXPECT_EQ(s.RunMode(), "Silent");
    EXPECT_EQ(s.LogoSmall(), Folder() + "img/small.bmp");
    EXPECT_EQ(s.Icon(), "/abs/icon.png");
    EXPECT_TRUE(s.CustomNotify());
    EXPECT_EQ(s.LinkColorLink(), MakeColour(10, 255, 255));
    EXPECT_EQ(s.LinkColorHover(), MakeColour(7, 255, 12));
    EXPECT_EQ(s.ServerTimeout(), 12);
    EXPECT_EQ(s.DescriptionKey(), "0123456789abcdef");
    EXPECT_FALSE(s.CheckConnection());
    EXPECT_EQ(s.TestPort(), 80);
    EXPECT_EQ(s.ProxyType(), "manual");
    EXPECT_EQ(s.ProxyHttp(), "proxy:3128");
    EXPECT_EQ(s.NotifyTitleRect(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(s.NotifyDescriptionRect(), (Rect{5, 6, 0, 0}));
    EXPECT_EQ(s.NotifyTitleFontSize(), 0);
    EXPECT_EQ(s.NotifyTitleFontStyle(), "bold italic");
    EXPECT_EQ(s.NotifyTransparency(), -5);
}

TEST(SettingsConversionTest, NumbersColoursAndRectangles) {
    struct IntCase {
        const char* text;
        int value;
    } ints[] = {{"5000", 5000},
                {"  -5", -5},
                {"+7", 7},
                {"12abc", 12},
                {"abc", 0},
                {"", 0},
                {"99999999999", INT_MAX},
                {"-99999999999", INT_MIN}};
    for (const IntCase& c : ints) {
        EXPECT_EQ(CSettings::ToInt(c.text), c.value) << c.text;
    }

    struct ColourCase {
        const char* text;
        Colour colour;
    } colours[] = {{"R175,G175,B255", MakeColour(175, 175, 255)},
                   {"R0,G0,B255", MakeColour(0, 0, 255)},
                   {"G10", MakeColour(255, 10, 255)},
                   {"", MakeColour(255, 255, 255)},
                   {"R,G,B", MakeColour(0, 0, 0)},
                   {"Rx,G5", MakeColour(0, 5, 255)},
                   {"R300", MakeColour(300 & 0xff, 255, 255)},
                   {"r10,g10,b10", MakeColour(255, 255, 255)}};
    for (const ColourCase& c : colours) {
        EXPECT_EQ(CSettings::ParseColour(c.text), c.colour) << c.text;
    }

    struct RectCase {
        const char* text;
        Rect rect;
    } rects[] = {{"0,0,0,0", {}},
                 {"1,2,3,4", {1, 2, 3, 4}},
                 {"7", {7, 0, 0, 0}},
                 {"", {}},
                 {" 7 , x ,9", {7, 0, 9, 0}},
                 {"1,2,3,4,5", {1, 2, 3, 4}},
                 {",,,-4", {0, 0, 0, -4}}};
    for (const RectCase& c : rects) {
        EXPECT_EQ(CSettings::ParseRect(c.text), c.rect) << c.text;
    }
}

TEST(SettingsConversionTest, WebAddresses) {
    for (const char* web : {"http://h/u.xml", "https://h/u.xml", "httpfoo", "www.example.com/u.xml",
                            "ftp://h/u.xml", "file:///srv/u.xml", "FTP://h/u.xml", "sftp://h/x"}) {
        EXPECT_TRUE(CSettings::LooksLikeWebAddress(web)) << web;
    }
    for (const char* local : {"updates/x.xml", "/srv/u.xml", "HTTP-docs/x", "WWW/x", "", "a://x",
                              "1ftp://h", "//server/share/u.xml", "dir/http://x", "/opt/a://b"}) {
        EXPECT_FALSE(CSettings::LooksLikeWebAddress(local)) << local;
    }
}

TEST_F(SettingsTest, LocationsAreExpandedAndMadeAbsoluteUnlessWebAddresses) {
    struct Case {
        const char* value;
        std::string url;
    } cases[] = {
        {"www.example.com/u.xml", "www.example.com/u.xml"},
        {"http://example.com//u.xml", "http://example.com/u.xml"},
        {"ftp://h/u.xml", "ftp://h/u.xml"},
        {"file:///srv/u.xml", "file:///srv/u.xml"},
        {"updates/x.xml", Folder() + "updates/x.xml"},
        {"%updater%updates/x.xml", Folder() + "updates/x.xml"},
        {"%app%x.xml", Folder() + "x.xml"},  // %app% is still empty while loading
        {"%temp%u.xml", CPathResolver::Instance().TempFolder() + "u.xml"},
    };
    for (const Case& c : cases) {
        CSettings& s =
            Load(std::string("[UPDATEINFO]\nURL=") + c.value + "\nUPDATESELECTOR=" + c.value +
                 "\n[UPDATER]\nSELFUPDATE=" + c.value + "\n");
        EXPECT_EQ(s.UpdateUrl(), c.url) << c.value;
        EXPECT_EQ(s.UpdateSelector(), c.url) << c.value;
    }
    // SELFUPDATE is made absolute but not expanded.
    EXPECT_EQ(Load("[UPDATER]\nSELFUPDATE=s.xml\n").SelfUpdate(), Folder() + "s.xml");
    EXPECT_EQ(Load("[UPDATER]\nSELFUPDATE=https://h/s.xml\n").SelfUpdate(), "https://h/s.xml");
}

TEST_F(SettingsTest, CredentialVariablesAreReplacedInTheUrlAfterLoading) {
    CSettings& s = Load(
        "[UPDATEINFO]\n"
        "URL=ftp://%ftpusername%:%ftppassword%@h/%httpusername%.xml\n"
        "[CONNECTION]\n"
        "FTPUSERNAME=bob\n"
        "FTPPASSWORD=p@ss/w:rd\n"
        "HTTPUSERNAME=carol\n");
    EXPECT_EQ(s.UpdateUrl(), "ftp://bob:p%40ss%2Fw%3Ard@h/carol.xml");
    EXPECT_EQ(s.FtpPassword(), "p@ss/w:rd");
}

TEST_F(SettingsTest, ApplicationRootAndVersionFromAFile) {
    std::filesystem::create_directories(dir_ / "app/bin");
    test::CoreStampedProgram(dir_ / "app/bin/myapp", "2.1.0.15");
    test::CoreStampedProgram(dir_ / "app/bin/plain", "1");
    std::filesystem::copy_file("/bin/true", dir_ / "app/bin/none");

    CSettings& s = Load(
        "[APPLICATION]\n"
        "NAME=My App\n"
        "LOCATION=%updater%app/bin/myapp\n"
        "VERSION=%approot%/myapp\n");
    EXPECT_EQ(s.AppName(), "My App");
    EXPECT_EQ(s.AppLocation(), Folder() + "app/bin/myapp");
    EXPECT_EQ(s.AppRoot(), Folder() + "app/bin");
    EXPECT_EQ(s.AppVersion(), "2,1,0,15");
    EXPECT_EQ(s.AppVersionFile(), Folder() + "app/bin/myapp");
    s.SetAppVersion("3.0");  // a command-line override forgets the file
    EXPECT_EQ(s.AppVersionFile(), "");

    struct Case {
        const char* ini;
        const char* root;
        std::string version;
    } cases[] = {
        {"ROOT=app/\nVERSION=%approot%bin/plain\n", "app/", "1,0,0,0"},
        {"ROOT=app\nVERSION=%approot%/bin/none\n", "app", "0.0.0.0"},
        {"LOCATION=app/bin/myapp\nVERSION=2.1.0.15\n", "app/bin", "2.1.0.15"},
        {"VERSION=%approot%/myapp\n", "", "/myapp"},  // no root: the text as expanded
        {"ROOT=app\nVERSION=%approot%/bin\n", "app", Folder() + "app/bin"},  // a folder is no file
    };
    for (const Case& c : cases) {
        Load(std::string("[APPLICATION]\n") + c.ini);
        EXPECT_EQ(s.AppRoot(), c.root[0] ? Folder() + c.root : std::string()) << c.ini;
        EXPECT_EQ(s.AppVersion(), c.version) << c.ini;
    }
}

TEST_F(SettingsTest, LongValuesAreCutTo259Characters) {
    CSettings& s = Load("[APPLICATION]\nNAME=" + std::string(5000, 'n') +
                        "\n[UPDATEINFO]\nURL=http://" + std::string(400, 'h') + "\n");
    EXPECT_EQ(s.AppName(), std::string(259, 'n'));
    EXPECT_EQ(s.UpdateUrl().size(), 259u);
}

TEST_F(SettingsTest, PasswordsStoredProtectedAreUnprotected) {
    const std::string sealed = ProtectedData::Protect("s3cret!").value();
    CSettings& s = Load(
        "[CONNECTION]\n"
        "FTPPASSWORD=plain-ftp\n"
        "HTTPPASSWORD=" +
        sealed +
        "\n"
        "[PROXY]\n"
        "USERNAME=proxyuser\n"
        "PASSWORD=" +
        std::string(ProtectedData::kMarker) + "AAAAbroken\n");
    EXPECT_EQ(s.FtpPassword(), "plain-ftp");
    EXPECT_EQ(s.HttpPassword(), "s3cret!");
    EXPECT_EQ(s.ProxyUserName(), "proxyuser");
    EXPECT_EQ(s.ProxyPassword(), "");  // never the sealed text itself
}

TEST_F(SettingsTest, ProxySettingsAreWrittenBackKeepingTheOtherLines) {
    const std::string original =
        "; shipped by the vendor\n"
        "[PROXY]\n"
        "TYPE=directconnection\n"
        "USERNAME=keep\n"
        "\n"
        "[APPLICATION]\n"
        "NAME=Keep me\n";
    CSettings& s = Load(original);
    s.SetProxyType("manual");
    s.SetProxyHttp("proxy:3128");
    s.SetProxyFtp("ftpproxy:21");
    s.SetProxyAutoConfigUrl("");
    ASSERT_TRUE(s.WriteProxySettings());
    EXPECT_EQ(test::TempDir::Read(settingsFile_),
              "; shipped by the vendor\n"
              "[PROXY]\n"
              "TYPE=manual\n"
              "USERNAME=keep\n"
              "HTTP=proxy:3128\n"
              "FTP=ftpproxy:21\n"
              "AUTOCONFIGURL=\n"
              "\n"
              "[APPLICATION]\n"
              "NAME=Keep me\n");

    // A given file, and the -settingsfile path, take precedence.
    const std::string other = (dir_ / "other.ini").string();
    ASSERT_TRUE(s.WriteProxySettings(other));
    EXPECT_EQ(IniFile::ReadString(other, "PROXY", "TYPE"), "manual");
    s.SetFilePath((dir_ / "third.ini").string());
    ASSERT_TRUE(s.WriteProxySettings());
    EXPECT_EQ(IniFile::ReadString((dir_ / "third.ini").string(), "PROXY", "HTTP"), "proxy:3128");

    // A file that cannot be written is left as it was.
    EXPECT_FALSE(s.WriteProxySettings((dir_ / "no/folder.ini").string()));
}

TEST_F(SettingsTest, ProxyCredentialsAreStoredProtected) {
    CSettings& s = Load("[UPDATER]\nRUNMODE=hidden\n");
    // KivoraUpdate.ini in the updater folder
    ASSERT_TRUE(CSettings::WriteProxyCredentials("alice", "correct horse"));

    const std::string stored = test::TempDir::Read(settingsFile_);
    EXPECT_NE(stored.find("[UPDATER]\nRUNMODE=hidden\n"), std::string::npos);
    EXPECT_NE(stored.find("username=alice\n"), std::string::npos);
    EXPECT_NE(stored.find(std::string("password=") + ProtectedData::kMarker), std::string::npos);
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);

    s.Load(settingsFile_);
    EXPECT_EQ(s.ProxyUserName(), "alice");
    EXPECT_EQ(s.ProxyPassword(), "correct horse");

    // INI's own characters travel inside the protected form.
    ASSERT_TRUE(CSettings::WriteProxyCredentials("DOMAIN\\alice", "a=b;c ; d="));
    s.Load(settingsFile_);
    EXPECT_EQ(s.ProxyUserName(), "DOMAIN\\alice");
    EXPECT_EQ(s.ProxyPassword(), "a=b;c ; d=");

    // A password too long to survive the 260-character buffer is refused.
    EXPECT_FALSE(CSettings::WriteProxyCredentials("alice", std::string(250, 'p')));
    s.Load(settingsFile_);
    EXPECT_EQ(s.ProxyPassword(), "a=b;c ; d=");
}

TEST_F(SettingsTest, LanguageAndVersionGoIntoTheSettingsFileInUse) {
    Load("[UPDATER]\nLANGUAGE=de\n[APPLICATION]\nVERSION=1.0\n");
    CRunInfo::Instance().SetSettingsFile(settingsFile_);
    ASSERT_TRUE(CSettings::WriteLanguage("fr"));
    ASSERT_TRUE(CSettings::WriteAppVersion("2.0.0.1"));
    EXPECT_EQ(test::TempDir::Read(settingsFile_),
              "[UPDATER]\nLANGUAGE=fr\n[APPLICATION]\nVERSION=2.0.0.1\n");
    EXPECT_EQ(CSettings::Instance().AppVersion(), "1.0");  // the fields stay

    CRunInfo::Instance().SetSettingsFile({});
    EXPECT_FALSE(CSettings::WriteLanguage("fr"));
    const std::string other = (dir_ / "given.ini").string();
    ASSERT_TRUE(CSettings::WriteAppVersion("3", other));
    EXPECT_EQ(test::TempDir::Read(other), "[APPLICATION]\nversion=3\n");
}

}  // namespace
}  // namespace kivora
