// Whole runs of the real updater that must end, stop, close and place files
// safely: tasks that end, events that stop a task, the right process closed,
// the private temporary folder and the command line's quoting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "platform/TextCodec.h"
#include "tests/support/CheckSigning.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldData = "data 1.0\n";
constexpr const char* kNewData = "data 2.0\n";

// A description of version 2.0 that downloads new.txt and copies it over the
// application's data.txt; `general` and `events` go into GENERAL and EVENTS.
std::string Description(UpdateRun& run, const std::string& general = {},
                        const std::string& events = {}) {
    run.Server().AddFile("new.txt", kNewData);
    return R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><SELFUPDATE>false</SELFUPDATE>)" +
           general + R"(</GENERAL>
  <FILES>
    <FILE name="data">
      <ACTION type="download"><LOCATION>)" +
           run.Server().Url("new.txt") + R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%new.txt</OLDLOCATION><NEWLOCATION>%approot%data.txt</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
    </FILE>
  </FILES>
  <EVENTS>)" +
           events + R"(</EVENTS>
</UPDATEINFO>
)";
}

// The milliseconds of the day of a log line's time stamp ("hh:mm:ss:mmm => ").
std::optional<int> StampOf(const std::string& line) {
    int h, m, s, ms;
    if (std::sscanf(line.c_str(), "%2d:%2d:%2d:%3d => ", &h, &m, &s, &ms) != 4) {
        return std::nullopt;
    }
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The class names of the "X::InitInstance" and "X::ExitInstance" lines
// before the footer, each sorted.
struct ThreadLines {
    std::vector<std::string> started, ended;
    bool footer = false;
};
ThreadLines ThreadLinesOf(const std::string& log) {
    ThreadLines out;
    for (const std::string& line : Lines(log)) {
        if (line.find("Update took") != std::string::npos) {
            out.footer = true;
            break;
        }
        for (auto [marker, list] :
             {std::pair{"::InitInstance", &out.started}, std::pair{"::ExitInstance", &out.ended}}) {
            const size_t at = line.find(marker);
            if (at != std::string::npos) {
                const size_t from = line.rfind(' ', at);
                list->push_back(line.substr(from == std::string::npos ? 0 : from + 1,
                                            at - (from == std::string::npos ? 0 : from + 1)));
            }
        }
    }
    std::sort(out.started.begin(), out.started.end());
    std::sort(out.ended.begin(), out.ended.end());
    return out;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The application (or a namesake) running: a copy of the shell at `program`
// running `script`.
RunningProgram Running(const std::string& program,
                       const std::string& script = "while :; do sleep 0.05; done") {
    return RunningProgram({RunningProgram::CopyOfShell(program), "-c", script});
}

class RunSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(run_.StartServer());
        run_.AddAppFile("data.txt", kOldData);
    }
    std::string Data() const { return UpdateRun::Read(run_.AppFolder() + "data.txt"); }
    ChildResult RunHidden(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-appname", "TestApp", "-mode", "hidden"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_.Run(args);
    }

    UpdateRun run_;
};

TEST_F(RunSafetyTest, AFailedInstallWithoutRollbackEndsAtOnce) {
    std::string xml = Description(run_);
    xml.replace(xml.find("%updatertemp%new.txt"), 20, "%updatertemp%missing.txt");
    run_.ServeDescription(xml);
    run_.WriteSettings("TestApp", "1.0");
    ChildResult r = RunHidden();
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const std::vector<std::string> lines = Lines(run_.Log());
    const auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("ERROR: file ") != std::string::npos;
    });
    ASSERT_NE(error, lines.end()) << run_.Log();
    std::optional<int> last;
    for (auto it = error; it != lines.end(); ++it) {
        last = StampOf(*it).value_or(last.value_or(0));
    }
    const int elapsed = (*last - *StampOf(*error) + 86400000) % 86400000;
    EXPECT_LT(elapsed, 5000) << "the run ended " << elapsed << " ms after the error\n"
                             << run_.Log();
    EXPECT_EQ(Count(run_.Log(), "Waiting..."), 2u) << "only the completed check and download";
    EXPECT_NE(run_.Log().find("CInstall::ExitInstance"), std::string::npos);
    EXPECT_EQ(Data(), kOldData);
}

// Every hidden run logs the end of every thread it started before the
// footer. The runs find no new version, where the check task once ran on
// after the engine had ended; two applications run side by side, 25 runs
// each, from one shell so that nothing but the updater takes time.
TEST_F(RunSafetyTest, FiftyHiddenRunsEndEveryTaskBeforeTheFooter) {
    run_.ServeDescription(Description(run_));
    const std::string second = run_.UpdaterFolder() + "second/";
    run_.WriteSettings("OtherApp", "2.0");
    fs::create_directories(second);
    fs::copy_file(run_.UpdaterFolder() + "KivoraUpdate.ini", second + "KivoraUpdate.ini");
    run_.WriteSettings("TestApp", "2.0");
    const std::string script =
        "runs() { cd \"$1\" && i=0; while [ $i -lt 25 ]; do"
        " \"$0\" -appname \"$2\" -mode hidden 2>err.$i || echo \"exit $? in run $i: $(cat "
        "err.$i)\" >> failures;"
        " cp UpdaterLog.Log log.$i; i=$((i + 1)); done; };"
        " runs . TestApp & runs second OtherApp & wait";
    // The shipped build when there is one: the sanitizers' start and end
    // would take most of the time.
    const char* release = std::getenv("KIVORA_RELEASE_DIR");
    const std::string updater = release && fs::exists(std::string(release) + "/kivoraupdater")
                                    ? std::string(release) + "/kivoraupdater"
                                    : UpdaterBinary();
    const auto begin = std::chrono::steady_clock::now();
    ChildResult r = run_.RunProgram("/bin/sh", {"-c", script, updater});
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& folder : {run_.UpdaterFolder(), second}) {
        EXPECT_FALSE(fs::exists(folder + "failures")) << UpdateRun::Read(folder + "failures");
        for (int i = 0; i < 25; ++i) {
            const std::string bytes = UpdateRun::Read(folder + "log." + std::to_string(i));
            const ThreadLines threads =
                ThreadLinesOf(TextCodec::Utf16LeBytesToUtf8(bytes.substr(2)));
            ASSERT_TRUE(threads.footer) << folder << " run " << i;
            ASSERT_EQ(threads.started, std::vector<std::string>{"CCheckVersion"});
            ASSERT_EQ(threads.started, threads.ended) << folder << " run " << i;
        }
    }
    std::printf("50 hidden runs took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(RunSafetyTest, ACloseBeforeDownloadOrInstallStopsThatTask) {
    struct Case {
        const char* event;
        bool downloads;
    } cases[] = {{"BEFOREDOWNLOAD", false}, {"BEFOREINSTALL", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        run_.ServeDescription(Description(
            run_, {}, std::string("<") + c.event + "><ACTION type=\"close\"/></" + c.event + ">"));
        run_.WriteSettings("TestApp", "1.0");
        const std::string settings = run_.SettingsText();
        const size_t requestsBefore = run_.Server().AccessLog().size();
        ChildResult r = RunHidden();
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const std::vector<std::string> requests = run_.Server().AccessLog();
        const bool fetched =
            std::any_of(requests.begin() + static_cast<long>(requestsBefore), requests.end(),
                        [](const std::string& line) { return line.rfind("GET /new.txt", 0) == 0; });
        EXPECT_EQ(fetched, c.downloads) << run_.Log();
        EXPECT_EQ(Count(run_.Log(), "CInstall::InitInstance"), 0u) << run_.Log();
        EXPECT_EQ(Data(), kOldData);
        EXPECT_EQ(run_.SettingsText(), settings) << "the version stays";
    }
}

TEST_F(RunSafetyTest, OnlyTheApplicationItselfIsClosed) {
    run_.SetAppProgram("bin/sampleapp");
    run_.ServeDescription(Description(run_, "<CLOSEAPPLICATION>true</CLOSEAPPLICATION>"));
    run_.WriteSettings("TestApp", "1.0");
    const std::string root = fs::path(run_.AppFolder()).parent_path().parent_path().string();
    RunningProgram app = Running(run_.AppProgram());
    RunningProgram otherFolder = Running(root + "/other/sampleapp");
    RunningProgram otherCase = Running(root + "/other/SAMPLEAPP");
    ASSERT_TRUE(app.Alive() && otherFolder.Alive() && otherCase.Alive());

    ChildResult r = RunHidden();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(app.Alive()) << run_.Log();
    EXPECT_TRUE(otherFolder.Alive()) << "a program of the same name elsewhere was ended";
    EXPECT_TRUE(otherCase.Alive());
    EXPECT_EQ(Data(), kNewData);
}

// Nobody can be asked in the hidden mode: the install waits for the user to
// close the application, once, without asking again and again.
TEST_F(RunSafetyTest, CloseModeUserWaitsForTheApplicationToClose) {
    run_.SetAppProgram("bin/sampleapp");
    run_.ServeDescription(Description(run_, "<CLOSEAPPLICATION>user</CLOSEAPPLICATION>"));
    run_.WriteSettings("TestApp", "1.0");
    // The user closes it after 5 s, while the install waits.
    RunningProgram app = Running(run_.AppProgram(), "sleep 5; exit 0");

    ChildResult r = RunHidden();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = run_.Log();
    EXPECT_EQ(Count(log, "QUESTION_ID: 2"), 1u) << log;
    EXPECT_EQ(Count(log, "CInstall - waiting for the user to close TestApp (at most 60 s)"), 1u);
    EXPECT_EQ(Count(log, "CInstall - TestApp was closed"), 1u) << log;
    EXPECT_LT(log.size(), 20000u);
    EXPECT_EQ(Data(), kNewData);
}

TEST_F(RunSafetyTest, AnOptionValueHoldingARunModeWordIsOnlyAValue) {
    run_.SetAppProgram("app-restore/bin/app");
    run_.ServeDescription(Description(run_));
    run_.WriteSettings("TestApp", "1.0");
    ChildResult r = RunHidden({"-applocation", run_.AppProgram()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(run_.Log().find("Update took"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Data(), kNewData);
    // Every thread of the update ended before the footer.
    const ThreadLines threads = ThreadLinesOf(run_.Log());
    EXPECT_EQ(threads.started.size(), 6u) << run_.Log();
    EXPECT_EQ(threads.started, threads.ended) << run_.Log();
}

// Without TMPDIR the temporary folder is the user's own: a folder another
// user made in /tmp stops nothing.
TEST_F(RunSafetyTest, AFolderAnotherUserMadeInTmpStopsNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const std::string name = "TestApp" + std::to_string(::getpid());
    const fs::path planted = "/tmp/updater_temp_" + name;
    fs::create_directories(planted / "1.0");
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    run_.SetEnvironment("TMPDIR", "");
    run_.SetEnvironment("XDG_STATE_HOME", "");
    run_.ServeDescription(Description(run_));
    run_.WriteSettings(name, "1.0");

    ChildResult check = run_.Run({"-appname", name, "-checkforupdates"});
    ChildResult r = run_.Run({"-appname", name, "-mode", "hidden"});
    std::error_code ec;
    fs::remove_all(planted, ec);
    EXPECT_EQ(check.exitCode, 1) << "a new version exists";
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Data(), kNewData) << run_.Log();
    const std::string temp = run_.HomeFolder() + ".local/state/kivora/tmp/";
    EXPECT_TRUE(fs::is_directory(temp + "updater_temp_" + name + "/1.0/rollback"));
    EXPECT_EQ(fs::status(temp).permissions(), fs::perms::owner_all);
}

// With neither XDG_RUNTIME_DIR nor TMPDIR, the lock and the temporary
// folder live in the user's state folder: another user's "kivora-<uid>" in
// /tmp (the lock folder of earlier builds) stops nothing.
TEST_F(RunSafetyTest, AnotherUsersLockFolderInTmpStopsNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const fs::path planted = "/tmp/kivora-" + std::to_string(::geteuid());
    const bool existed = fs::exists(planted);
    if (!existed) {
        fs::create_directory(planted);
        fs::permissions(planted, fs::perms::owner_all);
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    }
    run_.SetEnvironment("TMPDIR", "");
    run_.SetEnvironment("XDG_RUNTIME_DIR", "");
    run_.SetEnvironment("XDG_STATE_HOME", "");
    run_.ServeDescription(Description(run_));
    run_.WriteSettings("TestApp", "1.0");

    ChildResult check = run_.Run({"-appname", "TestApp", "-checkforupdates"});
    ChildResult r = RunHidden();
    if (!existed) {
        fs::remove(planted);
    }
    EXPECT_EQ(check.exitCode, 1) << check.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Data(), kNewData) << run_.Log();
    EXPECT_TRUE(fs::exists(run_.HomeFolder() + ".local/state/kivora/kivora-updater_TestApp.lock"));
}

// With neither XDG_RUNTIME_DIR nor TMPDIR, and no state folder to be had
// (its parent is a file), the lock and the temporary folder live in one
// folder of ours with a random name in the system's temporary folder (here
// a shared sticky folder named by TMP). Folders another user made first -
// the old fixed name, and one of the random name's form - stop nothing, and
// the next run finds the same folder again.
TEST_F(RunSafetyTest, WithoutAStateFolderTheRunTakesAPrivateFolderWithARandomName) {
    const std::string uid = std::to_string(::geteuid());
    const fs::path shared = run_.HomeFolder() + "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    if (::geteuid() == 0) {
        for (const std::string& name : {"kivora-" + uid, "kivora-" + uid + "--planted"}) {
            fs::create_directory(shared / name);
            fs::permissions(shared / name, fs::perms::owner_all);
            ASSERT_EQ(::chown((shared / name).c_str(), 65534, 65534), 0);
        }
    }
    std::ofstream(run_.HomeFolder() + "file") << "not a folder";
    run_.SetEnvironment("TMPDIR", "");
    run_.SetEnvironment("TMP", shared.string());
    run_.SetEnvironment("XDG_RUNTIME_DIR", "");
    run_.SetEnvironment("XDG_STATE_HOME", run_.HomeFolder() + "file/state");
    run_.ServeDescription(Description(run_));
    run_.WriteSettings("TestApp", "1.0");

    ChildResult check = run_.Run({"-appname", "TestApp", "-checkforupdates"});
    EXPECT_EQ(check.exitCode, 1) << "a new version exists\n" << check.err;
    for (int run = 0; run < 2; ++run) {
        ChildResult r = RunHidden();
        ASSERT_EQ(r.exitCode, 0) << r.err << run_.Log();
    }
    EXPECT_EQ(Data(), kNewData) << run_.Log();
    // One folder of ours, private, holding the lock and the temporary folder.
    std::vector<fs::path> ours;
    for (const fs::directory_entry& entry : fs::directory_iterator(shared)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex("kivora-" + uid + "-[A-Za-z0-9]{6}"))) {
            ours.push_back(entry.path());
        }
    }
    ASSERT_EQ(ours.size(), 1u) << "found again by the later runs";
    EXPECT_EQ(fs::symlink_status(ours[0]).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(ours[0] / "kivora-updater_TestApp.lock"));
    EXPECT_TRUE(fs::is_directory(ours[0] / "updater_temp_TestApp/1.0/rollback"));
}

// A lock or temporary folder of ours that is taken or unsafe stops the run
// loudly: a line on standard error and in the log, the error exit code,
// nothing changed. Silence would leave a user whose updates stopped
// unprotected.
TEST_F(RunSafetyTest, AnUnusableLockOrFolderOfOursIsNeverASilentStop) {
    run_.ServeDescription(Description(run_));
    const std::string rollback = run_.UpdaterTemp("1.0") + "rollback";
    const std::string lock = run_.TempFolder() + "kivora-updater_TestApp.lock";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void()> clear;
        const char* says;
    } cases[] = {
        {"a link at the lock file",
         [&] { fs::create_symlink(run_.AppFolder() + "data.txt", lock); },
         [&] { fs::remove(lock); }, "ERROR: the lock file "},
        {"a link at the rollback folder",
         [&] {
             fs::create_directories(run_.UpdaterTemp("1.0"));
             fs::create_directory_symlink(run_.HomeFolder(), rollback);
         },
         [&] { fs::remove(rollback); }, "ERROR: the temporary folder "},
        {"a name of 1 MB", [&] { run_.WriteSettings(std::string(1 << 20, 'N'), "1.0"); },
         [&] { run_.WriteSettings("TestApp", "1.0"); }, "ERROR: the lock file "},
        {"a version of 1 MB", [&] { run_.WriteSettings("TestApp", std::string(1 << 20, '1')); },
         [&] { run_.WriteSettings("TestApp", "1.0"); }, "ERROR: the temporary folder "},
    };
    run_.WriteSettings("TestApp", "1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        for (const char* mode : {"-checkforupdates", "-mode"}) {
            SCOPED_TRACE(mode);
            std::vector<std::string> args{mode};
            if (std::string(mode) == "-mode") {
                args.push_back("hidden");
            }
            ChildResult r = run_.Run(args);
            EXPECT_EQ(r.exitCode, -1) << r.out << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_NE(run_.Log().find(c.says), std::string::npos) << run_.Log();
            EXPECT_EQ(Data(), kOldData);
        }
        c.clear();
    }
    EXPECT_EQ(RunHidden().exitCode, 0);
    EXPECT_EQ(Data(), kNewData) << "the run goes on once the folder is ours again";
}

// In a shared temporary folder another user's "UpdaterCopy" is never what
// the self-update runs: the self-update is skipped.
TEST_F(RunSafetyTest, APlantedCopierIsNeverRun) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting a file as another user needs root";
    }
    const std::string shared = run_.TempFolder() + "shared/";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const std::string marker = run_.TempFolder() + "planted-ran";
    const std::string copier = shared + "UpdaterCopy";
    std::ofstream(copier) << "#!/bin/sh\ntouch '" << marker << "'\n";
    fs::permissions(copier, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(::chown(copier.c_str(), 65534, 65534), 0);
    run_.SetEnvironment("TMPDIR", shared);

    CheckSigningKey key;
    const std::string package = run_.TempFolder() + "pkg/";
    fs::create_directories(package);
    std::ofstream(package + "kivoraupdater") << "#!/bin/sh\necho new updater\n";
    RunChild({"/bin/sh", "-c", "cd '" + package + "' && zip -q updater.zip kivoraupdater"});
    key.SignFile(run_.Server().AddFile("updater.zip", UpdateRun::Read(package + "updater.zip")));
    run_.Server().AddFile("SelfUpdate.xml", "<SELFUPDATE><VERSION>9.9.9.9</VERSION><LOCATION>" +
                                                run_.Server().Url("updater.zip") +
                                                "</LOCATION></SELFUPDATE>");
    std::string xml = Description(run_);
    xml.replace(xml.find("<SELFUPDATE>false"), 17, "<SELFUPDATE>true");
    run_.ServeDescription(xml);
    run_.WriteSettings("TestApp", "1.0", "SELECTORKEY=" + key.PublicBase64() + "\r\n");
    const std::string updater = run_.UpdaterFolder() + "kivoraupdater";
    fs::copy_file(UpdaterBinary(), updater);

    ChildResult r =
        run_.RunProgram(updater, {"-appname", "TestApp", "-mode", "hidden", "-selfupdatelocation",
                                  run_.Server().Url("SelfUpdate.xml")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = run_.Log();
    EXPECT_NE(log.find(copier + " cannot be created as our own file; self-update skipped"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("handle eventaction RUN"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(fs::file_size(updater), fs::file_size(UpdaterBinary())) << "not replaced";
    EXPECT_EQ(Data(), kNewData) << "the application's own update goes on";
}

}  // namespace
}  // namespace kivora::test
