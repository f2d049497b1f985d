#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "tests/support/CoreTestSupport.h"

namespace kivora {
namespace {

using Lines = std::vector<std::string>;

class LogTest : public ::testing::Test {
  protected:
    LogTest() { test::CoreResetInstances(); }
    ~LogTest() override { test::CoreResetInstances(); }

    std::string LogPath() const { return (dir_ / "UpdaterLog.Log").string(); }
    Lines ReadLines() const { return test::CoreLogLines(dir_ / "UpdaterLog.Log"); }

    CLog& log_ = CLog::Instance();
    test::TempDir dir_;
};

TEST_F(LogTest, BytesAreUtf16LeWithMarkAndCrLf) {
    ASSERT_TRUE(log_.Open(LogPath(), false));
    log_.Write("A\xC3\xA9");         // e acute
    log_.Write("\xF0\x9F\x98\x80");  // outside the basic plane: a surrogate pair
    log_.Write("");
    log_.Close();
    log_.Write("dropped after closing");
    const unsigned char expected[] = {0xFF, 0xFE,                                // mark
                                      'A',  0,    0xE9, 0,    '\r', 0, '\n', 0,  // line 1
                                      0x3D, 0xD8, 0x00, 0xDE, '\r', 0, '\n', 0,  // line 2
                                      '\r', 0,    '\n', 0};                      // line 3
    EXPECT_EQ(test::TempDir::Read(LogPath()),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(LogTest, TimeStampsUseLocalTime) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 15;
    when.tm_hour = 14;
    when.tm_min = 3;
    when.tm_sec = 7;
    auto at = std::chrono::system_clock::from_time_t(timegm(&when)) + std::chrono::milliseconds(45);
    log_.SetClock([at] { return at; });

    ASSERT_TRUE(log_.Open(LogPath(), true));
    log_.Write("with stamp");
    log_.SetTimeStamps(false);
    log_.Write("without");
    log_.Close();
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(ReadLines(), (Lines{"14:03:07:045 => with stamp", "without"}));
}

Lines Banner() {
    return {"UPDATER LOG FILE",
            "================",
            "",
            std::string("Updater is developed by ") + build::kDeveloperCredit + ", " +
                build::kDeveloperYear,
            "",
            std::string("Visit ") + build::kDeveloperUrl + " for more information.",
            "",
            std::string(53, '*')};
}

Lines CommandLineAndFooter(const std::string& commandLine) {
    return {"",
            "Commandline: " + commandLine,
            "",
            std::string(53, '*'),
            "",
            "",
            std::string(37, '-'),
            "Update took 0:00:01:500 (hh:mm:ss:ms)",
            std::string(37, '-'),
            "",
            "Close Updater"};
}

TEST_F(LogTest, HeaderAndFooterWithoutApplicationData) {
    CSettings::Instance().SetAppLocation((dir_ / "no-such-app").string());
    ASSERT_TRUE(log_.Open(LogPath(), false));
    log_.WriteHeader("-appname Demo");
    log_.WriteFooter("Update took 0:00:01:500 (hh:mm:ss:ms)");
    log_.Close();

    Lines expected = Banner();
    Lines rest = CommandLineAndFooter("-appname Demo");
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(ReadLines(), expected);
}

TEST_F(LogTest, HeaderWithApplicationData) {
    test::CoreStampedProgram(dir_ / "demoapp", "2.1.0.15",
                             "\"productName=Demo App\" companyName=Acme internalName=demo "
                             "\"legalCopyright=(c) Acme\"");
    CSettings::Instance().SetAppLocation((dir_ / "demoapp").string());
    CSettings::Instance().SetAppName("Demo");
    ASSERT_TRUE(log_.Open(LogPath(), false));
    log_.WriteHeader("-appname Demo");
    log_.WriteFooter("Update took 0:00:01:500 (hh:mm:ss:ms)");
    log_.Close();

    Lines expected = Banner();
    Lines block = {"",
                   "Application: Demo",
                   "",
                   "Additional application data (begin)",
                   "  Application data - product name:    Demo App",
                   "  Application data - current version: 2.1.0.15",
                   "  Application data - developer:       Acme",
                   "  Application data - internal name:   demo",
                   "  Application data - copyright:       (c) Acme",
                   "Additional application data (end)",
                   "",
                   std::string(53, '*')};
    Lines rest = CommandLineAndFooter("-appname Demo");
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(ReadLines(), expected);
}

TEST(LogMaskTest, PasswordOptionsAreMaskedInTheCommandLine) {
    struct Case {
        const char* commandLine;
        const char* masked;
    } cases[] = {
        {"-appname x -ftppassword secret -mode full",
         "-appname x -ftppassword ******** -mode full"},
        {"-HTTPPASSWORD \"my secret\" -appname x", "-HTTPPASSWORD ******** -appname x"},
        {"-httppassword \"open quote to the end", "-httppassword ********"},
        {"-ftppasswordsecret -ftpusername bob", "-ftppassword******** -ftpusername bob"},
        {"-ftppassword   spaced", "-ftppassword   ********"},
        {"-ftppassword", "-ftppassword"},
        {"-appname a-ftppassword", "-appname a-ftppassword"},
        {"-ftpusername u -httpusername v", "-ftpusername u -httpusername v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLog::MaskPasswords(c.commandLine), c.masked) << c.commandLine;
    }
}

TEST_F(LogTest, PasswordsNeverReachTheFile) {
    CSettings::Instance().SetFtpPassword("hunter22");
    CSettings::Instance().SetKey("PROXY", "PASSWORD", "p@ss word");
    ASSERT_TRUE(log_.Open(LogPath(), false));
    log_.WriteHeader("-ftppassword hunter22 -appname x");
    log_.Write("download ftp://bob:hunter22@h/x");
    log_.Write("proxy p%40ss%20word and p@ss word");
    log_.Close();
    std::string text = test::TempDir::Read(LogPath());
    Lines lines = ReadLines();
    EXPECT_EQ(lines[lines.size() - 2], "download ftp://bob:********@h/x");
    EXPECT_EQ(lines.back(), "proxy ******** and ********");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
    }
}

TEST_F(LogTest, LinesStayWholeWhenThreadsWriteAtOnce) {
    ASSERT_TRUE(log_.Open(LogPath(), true));
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, this] {
            for (int i = 0; i < kLines; ++i) {
                log_.Write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                           std::string(40, static_cast<char>('a' + t)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    log_.Close();

    std::set<std::string> seen;
    for (const std::string& line : ReadLines()) {
        ASSERT_EQ(line.substr(12, 4), " => ") << line;
        seen.insert(line.substr(16));
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " line 0 " +
                               std::string(40, static_cast<char>('a' + t))));
    }
}

TEST_F(LogTest, ANewRunReplacesTheOldLogAndNeverFollowsALink) {
    dir_.Write("UpdaterLog.Log", std::string(1000, 'x'));
    ASSERT_TRUE(log_.Open(LogPath(), false));
    log_.Write("new");
    log_.Close();
    EXPECT_EQ(ReadLines(), Lines{"new"});

    std::filesystem::remove(LogPath());
    auto victim = dir_.Write("victim", "keep");
    std::filesystem::create_symlink(victim, LogPath());
    EXPECT_FALSE(log_.Open(LogPath(), false));
    log_.Write("dropped");
    EXPECT_EQ(test::TempDir::Read(victim), "keep");
}

}  // namespace
}  // namespace kivora
