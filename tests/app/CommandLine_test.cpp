/*
 * Follows a command line from the argument array to the settings: Join builds one line,
 * MaskPasswords makes a copy fit to show, and Apply parses the line and stores the values in the
 * CSettings singleton. That singleton is shared by all tests here that apply a line, so each of
 * them has to reset it, through the fixture or by hand. Masking is checked on text alone and
 * touches no settings.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "core/Settings.h"

namespace kivora {
namespace {

class CommandLineTest : public ::testing::Test {
  protected:
    // Reset on both sides: before, so values left by other tests cannot satisfy a check, and
    // after, so this test's values do not leak into later ones.
    void SetUp() override { CSettings::Instance().Reset(); }
    void TearDown() override { CSettings::Instance().Reset(); }
};

TEST_F(CommandLineTest, AppliesEveryOptionAsTyped) {
    CCommandLine::Apply(
        "-language De -updatefile http://127.0.0.1/u.xml -timeout 250 -appname \"My App\" "
        "-appversion 1.2 -applocation app/bin -approot root -mode hidden -ftpusername fu "
        "-ftppassword fp -httpusername hu -httppassword hp -checkconnection TRUE "
        "-selfupdatelocation s.xml -updateselector sel.so -settingsfile other.ini");
    const CSettings& s = CSettings::Instance();
    EXPECT_EQ(s.Language(), "De");
    EXPECT_EQ(s.UpdateUrl(), "http://127.0.0.1/u.xml");
    EXPECT_EQ(s.ServerTimeout(), 250);
    EXPECT_EQ(s.AppName(), "My App");
    EXPECT_EQ(s.AppVersion(), "1.2");
    EXPECT_EQ(s.AppLocation(), "app/bin");
    EXPECT_EQ(s.AppRoot(), "root");
    EXPECT_EQ(s.RunMode(), "hidden");
    EXPECT_EQ(s.FtpUserName(), "fu");
    EXPECT_EQ(s.FtpPassword(), "fp");
    EXPECT_EQ(s.HttpUserName(), "hu");
    EXPECT_EQ(s.HttpPassword(), "hp");
    EXPECT_TRUE(s.CheckConnection());
    EXPECT_EQ(s.SelfUpdate(), "s.xml");
    EXPECT_EQ(s.UpdateSelector(), "sel.so");
    EXPECT_EQ(s.FilePath(), "other.ini");
}

TEST_F(CommandLineTest, CheckConnectionIsTrueOnlyForTheWordTrue) {
    for (const char* value : {"yes", "1", "no", "0", "false"}) {
        // Starts from true in each pass, so the false checked below can only come from Apply. The
        // parser accepts words such as yes and 1, yet they switch the setting off.
        CSettings::Instance().SetCheckConnection(true);
        CCommandLine::Apply(std::string("-checkconnection ") + value);
        EXPECT_FALSE(CSettings::Instance().CheckConnection()) << value;
    }
}

TEST_F(CommandLineTest, EmptyLineKeepsSettings) {
    CSettings::Instance().SetAppName("from file");
    CCommandLine::Apply("");
    EXPECT_EQ(CSettings::Instance().AppName(), "from file");
}

TEST_F(CommandLineTest, ReadsSettingsFileValue) {
    EXPECT_EQ(CCommandLine::ReadSettingsFile("-appname x -settingsfile \"/a b/k.ini\""),
              "/a b/k.ini");
    // A missing option and an empty value look the same to the caller: both are an empty string.
    EXPECT_EQ(CCommandLine::ReadSettingsFile("-appname x"), "");
}

// The mask is eight asterisks whatever the password's length. It must find the end of a value just
// as the parser does: an unclosed quote hides the rest of the line, while in "a\\" the paired
// backslashes let the quote close, so -mode hidden stays readable. Lines the parser would refuse,
// with -bogus or -timeout abc, are masked too.
TEST(CommandLineMaskTest, MasksPasswordValuesOnly) {
    struct Case {
        const char* line;
        const char* masked;
    } cases[] = {
        {"-ftppassword secret -appname x", "-ftppassword ******** -appname x"},
        {"-httppassword \"two words\" -mode hidden", "-httppassword ******** -mode hidden"},
        {"-FTPPASSWORDsecret", "-FTPPASSWORD********"},
        {"-httppassword \"unclosed -appname x", "-httppassword ********"},
        {"-appname secret -httpusername u", "-appname secret -httpusername u"},
        {"-ftppassword", "-ftppassword"},
        {"-timeout abc -ftppassword p", "-timeout abc -ftppassword ********"},
        {"-bogus -ftppassword p", "-bogus -ftppassword ********"},
        // An escaped quote does not end the value; its length shows nothing.
        {R"(-ftppassword "pa\"ss word1" -mode hidden)", "-ftppassword ******** -mode hidden"},
        {R"(-httppassword "a\\" -mode hidden)", "-httppassword ******** -mode hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCommandLine::MaskPasswords(c.line), c.masked) << c.line;
    }
}

// Every argument comes back from the parser as it was given, whatever its
// quotes, backslashes and spaces.
TEST(CommandLineJoinTest, TheParserGetsBackEveryArgument) {
    // Each value would break under naive joining: an unquoted trailing space would be trimmed, a
    // lone backslash before the closing quote would escape it, and -restore must come back as a
    // value, not as an option.
    const char* values[] = {
        "My App", "pa\"ss word1", "pa\"ss",   "\"quoted\"", "C:\\dir\\", "\\\\server\\share x",
        "a\\\"b", "trailing\\ ",  "-restore", "-1"};
    for (const char* value : values) {
        const char* argv[] = {"kivoraupdater", "-appname", value, "-mode", "hidden"};
        const std::string line = CCommandLine::Join(5, argv);
        // There is no fixture here, so each pass clears the settings itself; otherwise the RunMode
        // of the previous pass would hide a failure.
        CSettings::Instance().Reset();
        CCommandLine::Apply(line + " -appversion 1");
        EXPECT_EQ(CSettings::Instance().AppName(), value) << line;
        EXPECT_EQ(CSettings::Instance().RunMode(), "hidden") << line;
    }
    CSettings::Instance().Reset();
    const char* plain[] = {"kivoraupdater", "-appname", "My App", "-approot", "", "-mode", "full"};
    // The program name is dropped. Only the argument with a space and the empty one get quotes;
    // without them the empty one would vanish and -approot would lose its value.
    EXPECT_EQ(CCommandLine::Join(7, plain), "-appname \"My App\" -approot \"\" -mode full");
}

TEST(CommandLineJoinTest, AQuotedPasswordNeverShows) {
    // The quote inside the password must not end the masked part early, or word1 would stay
    // visible.
    const char* argv[] = {"kivoraupdater", "-ftppassword", "pa\"ss word1", "-timeout", "abc"};
    const std::string masked = CCommandLine::MaskPasswords(CCommandLine::Join(5, argv));
    EXPECT_EQ(masked, "-ftppassword ******** -timeout abc");
}

}  // namespace
}  // namespace kivora
