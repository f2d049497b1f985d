// Whole hidden updates by the real updater whose package server misbehaves,
// or whose temporary folder holds a planted link.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/LoopbackRawServer.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Runs complete hidden updates against two local servers: run_'s serves the description, and raw_
// can answer for the package with whatever fault a test sets as a route. SetUp installs version
// 1.0 and offers a 2.0 that downloads app.bin and copies it over bin/app. A test then changes the
// route, the description or the temporary folder, calls Update(), and judges by the installed
// file, the VERSION in the settings, the log and what stays in the temporary folder. The exit code
// cannot tell success from failure, since failed updates are expected to return 0 here as well.
constexpr const char* kOldApp = "#!/bin/sh\necho app 1.0\n";

class MisbehavingServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its servers.
        ASSERT_TRUE(run_.StartServer());
        ASSERT_TRUE(raw_.Start());
        run_.AddAppFile("bin/app", kOldApp, 0755);
        run_.WriteSettings("TestApp", "1.0");
        // The download names no DESTINATION, so the copy action and Downloaded() both count on the
        // file taking the last part of the URL, app.bin, as its name.
        run_.ServeDescription(R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="app">
      <ACTION type="download"><LOCATION>)" +
                              raw_.Url("/app.bin") + R"(</LOCATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%app.bin</OLDLOCATION><NEWLOCATION>%approot%/bin/app</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
    </FILE>
  </FILES>
</UPDATEINFO>
)");
    }
    ChildResult Update() { return run_.Run({"-appname", "TestApp", "-mode", "hidden"}); }
    std::string Installed() const { return UpdateRun::Read(run_.AppFolder() + "bin/app"); }
    // The temporary folder carries the installed version, 1.0, not the offered 2.0. The shell
    // script of the out-of-space test spells out the same path and must change with it.
    std::string Downloaded() const { return run_.UpdaterTemp("1.0") + "app.bin"; }

    UpdateRun run_;
    LoopbackRawServer raw_;
    // 816 bytes, as the package of the broken update that was measured.
    const std::string newApp_ = "#!/bin/sh\necho app 2.0\n" + std::string(793, '#');
};

// Both runs share one temporary folder, so the second finds the 408 bytes of the first. Appending
// the whole answer to them would give 408 + 816 = 1224 bytes with the first half doubled.
TEST_F(MisbehavingServerTest, APartialAnswerFromTheStartIsNotAppendedOnTheNextRun) {
    LoopbackRawServer::Route route;
    route.body = newApp_;
    // The route object is reused for the second run, so both runs see the same date and a changed
    // package cannot be the reason for a fresh download.
    route.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
    route.behaviour = LoopbackRawServer::Behaviour::kDrop;
    route.cutAfter = 408;
    raw_.SetRoute("/app.bin", route);
    Update();
    // This is the precondition of the second half: without a partial file the next run would have
    // nothing to resume and would prove nothing.
    ASSERT_EQ(fs::file_size(Downloaded()), 408u) << "the first run leaves a partial file";
    EXPECT_EQ(Installed(), kOldApp);

    // The next run asks for the rest and gets the whole file as a 206 from 0.
    route.behaviour = LoopbackRawServer::Behaviour::kWhole;
    route.range = LoopbackRawServer::RangeAnswer::kFromStart;
    raw_.SetRoute("/app.bin", route);
    const ChildResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps the file's contents out of a failure message, which then
    // gives only the size.
    EXPECT_TRUE(Installed() == newApp_) << Installed().size() << " bytes installed";
    EXPECT_NE(run_.SettingsText().find("VERSION=2.0"), std::string::npos);
}

TEST_F(MisbehavingServerTest, AnEndlessPackageFailsTheUpdateAndLeavesNoFile) {
    LoopbackRawServer::Route route;
    route.body = newApp_;
    route.behaviour = LoopbackRawServer::Behaviour::kEndless;
    // The GET gives no length and the body never ends, so the 816 bytes announced to the HEAD are
    // the only size on offer. Reading until the answer ends would never finish.
    route.announced = LoopbackRawServer::kNoLength;
    route.headAnnounced = static_cast<int64_t>(newApp_.size());
    raw_.SetRoute("/app.bin", route);
    Update();
    EXPECT_FALSE(fs::exists(Downloaded()));
    EXPECT_EQ(Installed(), kOldApp);
    // The error names the FILE entry, app, and the line break in the searched text keeps a longer
    // name such as app.bin from matching.
    EXPECT_NE(run_.Log().find("ERROR: copy file app\n"), std::string::npos) << run_.Log();
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0"), std::string::npos);
}

// The header request and the answer announce different sizes: that source
// fails (logged), no partial file stays, and the next LOCATION, which tells
// the truth, gives the package. Without a next one the update fails with
// nothing installed and nothing left behind.
TEST_F(MisbehavingServerTest, SizesThatDisagreeFailTheSourceAndTheNextOneIsTried) {
    LoopbackRawServer::Route good;
    good.body = newApp_;
    raw_.SetRoute("/good.bin", good);
    const int64_t size = static_cast<int64_t>(newApp_.size());
    struct Case {
        const char* what;
        std::string body;
        int64_t announced;      // GET's Content-Length (-1: the body's)
        int64_t headAnnounced;  // HEAD's
        LoopbackRawServer::Behaviour behaviour;
        // With -1 the attribute is left out, so the description gives no size to compare with.
        int64_t described = -1;  // the download's size attribute
        // The first three cases use this text, as HEAD and GET contradict each other there; the
        // last one replaces it because its 500 bytes contradict the described 816.
        const char* logged = " bytes long where ";
    } cases[] = {
        {"GET announces 100 GiB and streams", newApp_, 107374182400, size,
         LoopbackRawServer::Behaviour::kEndless},
        {"an error page of 158 bytes as 200", std::string(158, '<'), -1, 300000,
         LoopbackRawServer::Behaviour::kWhole},
        {"GET announces half", newApp_.substr(0, newApp_.size() / 2), -1, size,
         LoopbackRawServer::Behaviour::kWhole},
        {"HEAD and GET agree, the description says otherwise", std::string(500, 'x'), -1,
         LoopbackRawServer::kAsGet, LoopbackRawServer::Behaviour::kWhole, size,
         " where the description says "},
    };
    for (const Case& c : cases) {
        // Each case runs alone first and then with good.bin as second LOCATION, which makes eight
        // updates in one fixture.
        for (bool mirror : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (mirror ? ", with a good mirror" : ", alone"));
            // Each round must start from a fresh 1.0. A leftover package or .rsm file could be
            // resumed, and a round with the mirror ends at 2.0, after which no newer version would
            // be found. Removing a file that does not exist is no error.
            fs::remove(Downloaded());
            fs::remove(Downloaded() + ".rsm");
            run_.WriteSettings("TestApp", "1.0");
            fs::remove(run_.AppFolder() + "bin/app");
            run_.AddAppFile("bin/app", kOldApp, 0755);
            LoopbackRawServer::Route route;
            route.body = c.body;
            route.announced = c.announced;
            route.headAnnounced = c.headAnnounced;
            route.behaviour = c.behaviour;
            raw_.SetRoute("/app.bin", route);
            // DESTINATION gives both sources the one name the copy action reads; the mirror's URL
            // ends in good.bin instead.
            run_.ServeDescription(
                R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="app">
      <ACTION type="download")" +
                (c.described >= 0 ? " size=\"" + std::to_string(c.described) + "\"" : "") +
                "><LOCATION>" + raw_.Url("/app.bin") + "</LOCATION>" +
                (mirror ? "<LOCATION>" + raw_.Url("/good.bin") + "</LOCATION>" : "") +
                R"(<DESTINATION>app.bin</DESTINATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%app.bin</OLDLOCATION><NEWLOCATION>%approot%/bin/app</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
    </FILE>
  </FILES>
</UPDATEINFO>
)");
            const ChildResult r = Update();
            EXPECT_EQ(r.exitCode, 0) << r.err;
            const std::string log = run_.Log();
            // The message is required with the mirror too: a bad source has to be logged even when
            // the update then succeeds.
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            if (mirror) {
                EXPECT_TRUE(Installed() == newApp_) << Installed().size() << " bytes installed";
                EXPECT_NE(run_.SettingsText().find("VERSION=2.0"), std::string::npos);
            } else {
                EXPECT_EQ(Installed(), kOldApp);
                EXPECT_FALSE(fs::exists(Downloaded())) << "no partial file stays";
                EXPECT_FALSE(fs::exists(Downloaded() + ".rsm"));
                EXPECT_NE(run_.SettingsText().find("VERSION=1.0"), std::string::npos);
            }
        }
    }
}

// Another program fills %temp%'s volume while the package is downloaded
// (a 4 MiB tmpfs in a private mount namespace): the run fails for lack of
// space and frees what it wrote - the partial package and the file
// downloaded before it, with their resume files - so the next run finds the
// room this one found.
TEST_F(MisbehavingServerTest, ARunThatRunsOutOfSpaceRemovesItsDownloads) {
    // The two files take 1.5 MiB of the 4 MiB volume, so the update would fit and only the fill
    // file makes the space run out.
    run_.Server().AddFile("first.bin", PatternBytes(512 * 1024, 3));
    run_.Server().AddFile("pkg.bin", PatternBytes(1024 * 1024, 4));
    // first.bin has an earlier FILE entry and no copy action: it is there to be a finished
    // download that must also go when the later one fails.
    run_.ServeDescription(R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>2.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES>
    <FILE name="first">
      <ACTION type="download"><LOCATION>)" +
                          run_.Server().Url("first.bin") +
                          R"(</LOCATION><DESTINATION>first.bin</DESTINATION></ACTION>
    </FILE>
    <FILE name="app">
      <ACTION type="download"><LOCATION>)" +
                          run_.Server().Url("slow/pkg.bin") +
                          R"(</LOCATION><DESTINATION>app.bin</DESTINATION></ACTION>
      <ACTION type="copy"><OLDLOCATION>%updatertemp%app.bin</OLDLOCATION><NEWLOCATION>%approot%/bin/app</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
    </FILE>
  </FILES>
</UPDATEINFO>
)");
    // The listing has to lie outside the mounted volume, since the tmpfs exists only in the
    // script's mount namespace and cannot be read from here.
    const std::string listing = run_.HomeFolder() + "listing";
    // The volume is filled once the package's first bytes are there (asked
    // every 50 ms, for at most 30 s).
    const std::string script =
        "mount -t tmpfs -o size=4m tmpfs \"$TMPDIR\" || exit 99\n"
        "\"$@\" & pid=$!\n"
        "f=\"$TMPDIR/updater_temp_TestApp/1.0/app.bin\"; i=0\n"
        "while [ ! -s \"$f\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
        "dd if=/dev/zero of=\"$TMPDIR/fill\" bs=64k 2>/dev/null\n"
        "wait $pid; rc=$?; rm -f \"$TMPDIR/fill\"\n"
        "ls -A \"$TMPDIR/updater_temp_TestApp/1.0\" > '" +
        listing + "'; exit $rc\n";
    // The last "sh" becomes the script's $0 and the updater's command line becomes "$@". The
    // script keeps the updater's exit code in rc before cleaning up, and removes the fill file
    // only after the updater has ended, so that no room comes back while it runs.
    ChildResult r = run_.RunWrapped(
        {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh"},
        {"-appname", "TestApp", "-mode", "hidden"});
    // 99 is the script's own code for a failed mount; the updater was not started then, so there
    // is nothing to judge.
    if (r.exitCode == 99) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = run_.Log();
    EXPECT_NE(log.find("CDownload: no space left; the downloads of this run are removed"),
              std::string::npos)
        << log;
    const std::string left = UpdateRun::Read(listing);
    // These are substring searches, so ".rsm" finds the resume file of either download.
    for (const char* name : {"first.bin", "app.bin", ".rsm"}) {
        EXPECT_EQ(left.find(name), std::string::npos) << name << " stays:\n" << left;
    }
    EXPECT_EQ(Installed(), kOldApp);
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0"), std::string::npos);
}

// The link sits exactly where the package is to be written, so a download that followed it would
// replace "keep" in a file outside the temporary folder.
TEST_F(MisbehavingServerTest, APlantedLinkInTheTemporaryFolderIsNotFollowed) {
    LoopbackRawServer::Route route;
    route.body = newApp_;
    raw_.SetRoute("/app.bin", route);
    TempDir outside;
    const std::string victim = outside.Write("victim.txt", "keep").string();
    // The folders as the updater makes them (private), so it takes them.
    const fs::path temp = fs::path(run_.UpdaterTemp("1.0")).parent_path();
    // UpdaterTemp() ends in a slash, so parent_path() only strips that: temp is the 1.0 folder
    // itself, and its own parent is the application's temporary folder. Both are made private.
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::owner_all);
    fs::permissions(temp.parent_path(), fs::perms::owner_all);
    fs::create_symlink(victim, Downloaded());
    Update();
    EXPECT_NE(run_.Log().find("ERROR: copy file app\n"), std::string::npos) << run_.Log();
    EXPECT_EQ(UpdateRun::Read(victim), "keep");
    // The link has to be left as it was, neither followed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(Downloaded()));
    EXPECT_EQ(Installed(), kOldApp);
    EXPECT_NE(run_.SettingsText().find("VERSION=1.0"), std::string::npos);
}

}  // namespace
}  // namespace kivora::test
