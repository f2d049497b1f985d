// kivora-publish run as a vendor runs it, and the real updater installing
// what it published from a loopback nginx: three releases in turn, users on
// each earlier release (some with a lost, a changed or an added file, one
// with an empty folder) end with exactly the new release's tree.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "description/FileDigest.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Publish passes this as SOURCE_DATE_EPOCH on each run, so what the tool writes does not depend on
// the hour of the test. The comparison of two separately published folders needs it.
constexpr const char* kEpoch = "1767225600";  // 2026-01-01T00:00:00Z
// Counted from that fixed time, the expiry must lie past any day the tests run.
constexpr const char* kExpiresDays = "36500";
// A name with letters beyond ASCII, as UTF-8 bytes.
const std::string kUtf8Name = "docs/na\xC3\xAFve \xE2\x82\xAC.txt";

// One entry of a release tree: a file (content, mode), a link or a folder.
struct Entry {
    // MakeTree branches on the kind. The description tests count the distinct contents of kFile
    // entries, because a link or a folder has no payload.
    enum Kind { kFile, kLink, kFolder } kind;
    std::string content;  // file bytes or link target
    // Not applied to a link: MakeTree leaves the loop body before it sets a mode.
    int mode = 0644;
};
using Tree = std::map<std::string, Entry>;

Entry File(std::string bytes, int mode = 0644) {
    return {Entry::kFile, std::move(bytes), mode};
}
// The target is kept as written and is relative to the folder that holds the link: "lib/libx.so"
// with target "libx.so.1" points at lib/libx.so.1. It need not exist yet when the link is made.
Entry Link(std::string target) {
    return {Entry::kLink, std::move(target)};
}
Entry Folder(int mode = 0755) {
    return {Entry::kFolder, {}, mode};
}

// 1.0, then 2.0: a program changed, a file removed, a mode changed (same
// bytes), a link retargeted, an empty folder and a UTF-8 name added; then
// 3.0: a folder removed with its files, a file that becomes a folder, a
// folder's mode changed.
const Tree kRelease1 = {
    {"app", File("#!/bin/sh\necho 1.0\n", 0755)},
    {"lib", Folder()},
    {"lib/libx.so.1", File("x 1")},
    {"lib/libx.so", Link("libx.so.1")},
    {"share", Folder()},
    {"share/readme.txt", File("read me\n")},
    {"share/old.txt", File("old\n")},
    {"tool.sh", File("#!/bin/sh\necho tool\n", 0644)},
    {"gone", Folder()},
    {"gone/a.txt", File("a\n")},
    {"plugins", File("a file first\n")},
    {"docs", Folder()},
};
// Compared with 1.0, lib/libx.so.1 and share/old.txt are gone. tool.sh keeps its bytes and goes
// from 0644 to 0755, so an updater that compared contents alone would leave it not executable.
const Tree kRelease2 = {
    {"app", File("#!/bin/sh\necho 2.0\n", 0755)},
    {"lib", Folder()},
    {"lib/libx.so.2", File("x 2")},
    {"lib/libx.so", Link("libx.so.2")},
    {"share", Folder()},
    {"share/readme.txt", File("read me\n")},
    {"tool.sh", File("#!/bin/sh\necho tool\n", 0755)},
    {"gone", Folder()},
    {"gone/a.txt", File("a\n")},
    {"plugins", File("a file first\n")},
    {"cache", Folder(0700)},
    {"docs", Folder()},
    {kUtf8Name, File("utf-8\n")},
};
// Just three file contents here are absent from 2.0: app, share/readme.txt and plugins/p.so. The
// test that counts downloads lists these three by their bytes, so a change to this tree must be
// matched there.
const Tree kRelease3 = {
    {"app", File("#!/bin/sh\necho 3.0\n", 0755)},
    {"lib", Folder()},
    {"lib/libx.so.2", File("x 2")},
    {"lib/libx.so", Link("libx.so.2")},
    {"share", Folder(0750)},
    {"share/readme.txt", File("read me, 3\n")},
    {"tool.sh", File("#!/bin/sh\necho tool\n", 0755)},
    {"plugins", Folder()},
    {"plugins/p.so", File("plugin\n", 0755)},
    {"cache", Folder(0700)},
    {"docs", Folder()},
    {kUtf8Name, File("utf-8\n")},
};

// Adds the tree to whatever root already holds and clears nothing. Modes are set explicitly, so
// the result does not depend on the umask of the person running the tests. The root gets 0755, the
// mode the user's folder is also given before an update.
void MakeTree(const fs::path& root, const Tree& tree) {
    fs::create_directories(root);
    fs::permissions(root, static_cast<fs::perms>(0755));
    for (const auto& [name, entry] : tree) {  // sorted: a folder before what it holds
        const fs::path path = root / name;
        // Covers a name whose folder has no entry of its own; such a folder gets the default mode.
        // When the folder has an entry, it was made earlier in the loop and this does nothing.
        fs::create_directories(path.parent_path());
        if (entry.kind == Entry::kFolder) {
            fs::create_directories(path);
        } else if (entry.kind == Entry::kLink) {
            fs::create_symlink(entry.content, path);
            // fs::permissions follows links, so going on would change the target's mode. It would
            // also throw in 1.0: "lib/libx.so" sorts before "lib/libx.so.1", so the link still
            // points at nothing here.
            continue;
        } else {
            // The stream is a temporary and closes at the end of the statement, so the bytes are
            // written before the mode is set below.
            std::ofstream(path, std::ios::binary) << entry.content;
        }
        fs::permissions(path, static_cast<fs::perms>(entry.mode), fs::perm_options::replace);
    }
}

// The tools read and write relative names in the working folder; keygen, for one, leaves its key
// pair there.
ChildOptions In(const std::string& folder) {
    ChildOptions options;
    options.workingDirectory = folder;
    return options;
}

// The digest function takes a path, so the bytes go through a temporary file. The result is also
// the name of the payload under payloads/ that carries these bytes, which lets tests work out
// payload paths from the release trees.
std::string Sha256Of(const std::string& bytes) {
    TempDir dir;
    return CFileDigest::Sha256(dir.Write("bytes", bytes).string());
}

// googletest builds a new fixture for each test, so each has its own vendor folder with fresh
// release trees and a fresh key pair. A test may damage what it publishes or add trees without
// touching another test.
class KivoraPublishTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [name, tree] : std::vector<std::pair<std::string, const Tree*>>{
                 {"r1", &kRelease1}, {"r2", &kRelease2}, {"r3", &kRelease3}}) {
            MakeTree(vendor_ / name, *tree);
        }
        // Runs in the vendor folder so that kivora-sign.key and kivora-sign.pub land where Key()
        // and the refusal test look for them. A failed assertion in SetUp keeps the test body from
        // running.
        const ChildResult keygen = RunChild({Tool("kivora-sign"), "keygen"}, In(vendor_.str()));
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
        // The first line of the output is the public key in the form that both the updater's
        // settings and --pubkey take; the newline is left off.
        publicKey_ = keygen.out.substr(0, keygen.out.find('\n'));
    }

    static std::string Tool(const std::string& name) {
        return std::string(KIVORA_BINARY_DIR) + "/" + name;
    }
    // The string form of a TempDir ends with a slash, which is why names are appended to it
    // directly here and in the tests.
    std::string Key() const { return vendor_.str() + "kivora-sign.key"; }

    // Puts the program in front of the arguments and runs it in the vendor folder. The exit code
    // is not judged here, because several tests expect a refusal; each caller checks it.
    ChildResult Publish(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{Tool("kivora-publish")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options = In(vendor_.str());
        options.environment["SOURCE_DATE_EPOCH"] = kEpoch;
        return RunChild(argv, options);
    }
    // The usual release command, signed with the fixture's key. The folder name is taken relative
    // to the vendor folder, while out is used as given. Tests that need a second key, a rollout
    // share or a missing option build their own arguments and call Publish.
    ChildResult Release(const std::string& dir, const std::string& version, const std::string& out,
                        const std::string& base) const {
        return Publish({"release", "--name", "TestApp", "--version", version, "--app",
                        vendor_.str() + dir, "--out", out, "--url", base, "--key", Key(),
                        "--expires", kExpiresDays, "--deltas", "2"});
    }
    // The three releases in turn into `out`, served at `base`.
    void PublishAll(const std::string& out, const std::string& base) const {
        const char* versions[] = {"1.0", "2.0", "3.0"};
        // Goes upwards, r1 as 1.0 to r3 as 3.0, since the tool refuses a version that is not
        // higher than the one already in out. A failed assertion returns from this helper and is
        // recorded; the calling test carries on.
        for (int i = 0; i < 3; ++i) {
            const ChildResult result = Release("r" + std::to_string(i + 1), versions[i], out, base);
            ASSERT_EQ(result.exitCode, 0) << result.err;
        }
    }

    // Holds the release trees, the key pair and, in the tests without a server, the published
    // folders too.
    TempDir vendor_;
    std::string publicKey_;
};

// A user's application folder before the update, and what it holds after.
struct User {
    const char* what;
    const char* release;  // the tree the folder starts from; "" for none
    // Written to the settings as the installed version. It is separate from the tree: the user
    // with an empty folder still claims 1.0.
    const char* version;
    // Runs after the release has been copied and before the user's own files are added; null when
    // the folder is left as released.
    std::function<void(const fs::path&)> change;
    // Written into the application folder and again into the expected tree, so one list drives
    // both sides of the comparison.
    Tree own;  // the user's own files, kept by the update
};

TEST_F(KivoraPublishTest, UsersOnEveryEarlierReleaseEndWithTheNewTree) {
    // The file lost from 1.0, lib/libx.so.1, is one that 3.0 no longer has, so the update has to
    // accept that a file due for removal is already gone. The users on 1.0 also skip a release,
    // going straight to 3.0.
    const User users[] = {
        {"on 1.0", "r1", "1.0", nullptr, {}},
        {"on 2.0", "r2", "2.0", nullptr, {}},
        {"on 1.0, lost a file",
         "r1",
         "1.0",
         [](const fs::path& app) { fs::remove(app / "lib/libx.so.1"); },
         {}},
        {"on 2.0, changed a file and a mode",
         "r2",
         "2.0",
         [](const fs::path& app) {
             // tool.sh is the same in 2.0 and 3.0, so nothing in the releases marks it as changed;
             // just its bytes on disk show that it must be fetched again. In the same way
             // lib/libx.so.2 has the right bytes and must get its 0644 back.
             std::ofstream(app / "tool.sh") << "mine now";
             fs::permissions(app / "lib/libx.so.2", static_cast<fs::perms>(0600),
                             fs::perm_options::replace);
         },
         {}},
        {"on 2.0, with files of their own",
         "r2",
         "2.0",
         nullptr,
         {{"notes.txt", File("mine\n", 0600)}, {"gone/mine.txt", File("mine too\n")}}},
        {"with an empty folder", "", "1.0", nullptr, {}},
    };
    for (const User& user : users) {
        SCOPED_TRACE(user.what);
        UpdateRun run;
        // Each user gets a server and a publication of their own, so neither logs nor files carry
        // over from the previous round. The server's document root serves directly as the vendor's
        // output folder.
        ASSERT_TRUE(run.StartServer());
        const std::string out = run.Server().DocRoot();
        PublishAll(out, run.Server().Url(""));
        const fs::path app = run.AppFolder();
        // Clears whatever the harness put there, so the folder starts as exactly the chosen
        // release.
        fs::remove_all(app);
        if (*user.release) {
            // copy_symlinks keeps lib/libx.so a link. Without it the copy would follow the link
            // and leave a regular file, which is not what an installed release looks like.
            fs::copy(vendor_ / user.release, app,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        } else {
            fs::create_directories(app);
        }
        fs::permissions(app, static_cast<fs::perms>(0755), fs::perm_options::replace);
        if (user.change) {
            user.change(app);
        }
        // gone/mine.txt goes into a folder that 2.0 ships and 3.0 drops, so the update must remove
        // a.txt beside it and keep the folder. notes.txt, with mode 0600, checks that modes of the
        // user's files are left alone.
        for (const auto& [name, entry] : user.own) {
            fs::create_directories((app / name).parent_path());
            std::ofstream(app / name) << entry.content;
            fs::permissions(app / name, static_cast<fs::perms>(entry.mode),
                            fs::perm_options::replace);
        }
        run.SetAppProgram("app");
        // Without the fixture's public key here the updater could not check the signature made
        // with Key(). Each setting ends with a carriage return and a newline.
        run.WriteSettings("TestApp", user.version, "DESCRIPTIONKEY=" + publicKey_ + "\r\n");
        // A sanitizer build sometimes finds a block of OpenSSL's per-thread
        // state still held at exit; the exit code judged here must not carry it.
        const std::string suppressions = run.UpdaterFolder() + "lsan.supp";
        // Must be written before the run that reads it; the temporary stream closes at once.
        // LSAN_OPTIONS names it by its full path, so the updater's working folder does not matter.
        std::ofstream(suppressions) << "leak:libcrypto.so\n";
        run.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);
        const ChildResult result = run.Run({"-appname", "TestApp", "-mode", "hidden"});
        ASSERT_FALSE(result.timedOut);

        // What the vendor published plus what the user added, nothing else.
        TempDir expected;
        // Built from the table and not copied from the vendor's r3, so the comparison does not
        // depend on what publishing may have done to that folder.
        MakeTree(expected.path(), kRelease3);
        for (const auto& [name, entry] : user.own) {
            fs::create_directories((expected / name).parent_path());
            std::ofstream(expected / name) << entry.content;
            fs::permissions(expected / name, static_cast<fs::perms>(entry.mode),
                            fs::perm_options::replace);
        }
        if (user.own.count("gone/mine.txt")) {
            // The user's file keeps the folder 2.0 had and 3.0 dropped.
            fs::permissions(expected / "gone", static_cast<fs::perms>(0755),
                            fs::perm_options::replace);
        }
        EXPECT_TRUE(
            SameTree(TreeSnapshot::Of(expected.path().string()), TreeSnapshot::Of(app.string())))
            << run.Log();
        // The new version has to reach the settings as well as the tree, since the check below
        // starts from it.
        EXPECT_NE(run.SettingsText().find("VERSION=3.0"), std::string::npos) << run.SettingsText();
        // Nothing is left to do: not even the folder the user's file kept.
        EXPECT_EQ(run.Run({"-checkforupdates"}).exitCode, 2);
    }
}

// Starts from an unchanged 2.0 and afterwards reads the server's access log. The set of addresses
// shows what was asked for, and the sum of body sizes shows how much was sent.
TEST_F(KivoraPublishTest, AUserOneReleaseBehindFetchesOnlyWhatChanged) {
    UpdateRun run;
    ASSERT_TRUE(run.StartServer());
    const std::string out = run.Server().DocRoot();
    PublishAll(out, run.Server().Url(""));
    fs::remove_all(run.AppFolder());
    fs::copy(vendor_ / "r2", run.AppFolder(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    run.SetAppProgram("app");
    run.WriteSettings("TestApp", "2.0", "DESCRIPTIONKEY=" + publicKey_ + "\r\n");
    ASSERT_FALSE(run.Run({"-appname", "TestApp", "-mode", "hidden"}).timedOut);
    EXPECT_TRUE(
        SameTree(TreeSnapshot::Of((vendor_ / "r3").string()), TreeSnapshot::Of(run.AppFolder())))
        << run.Log();

    // The files whose bytes 3.0 changed or added; a mode change, a new
    // folder and a removal fetch nothing.
    std::set<std::string> expected{"/UpdateInfo.xml", "/UpdateInfo.xml.sig"};
    // Sizes are read from the published folder, so the total follows the description however long
    // it gets. The three payloads add 19, 11 and 7 bytes, 37 in all.
    uint64_t expectedBytes =
        fs::file_size(out + "/UpdateInfo.xml") + fs::file_size(out + "/UpdateInfo.xml.sig");
    for (const char* changed : {"#!/bin/sh\necho 3.0\n", "read me, 3\n", "plugin\n"}) {
        // Payloads are addressed by the SHA-256 of their contents, so the expected address follows
        // from the bytes alone.
        expected.insert("/payloads/" + Sha256Of(changed));
        expectedBytes += std::string(changed).size();
    }
    std::set<std::string> fetched;
    uint64_t bytes = 0;
    // A line holds method, address, status and body size in this order; the status is read just to
    // get to the size.
    for (const std::string& line : run.Server().AccessLog()) {
        std::istringstream fields(line);
        std::string method, uri, status;
        uint64_t body = 0;
        fields >> method >> uri >> status >> body;
        fetched.insert(uri);
        // The set hides a repeated request but this sum does not: app fetched twice would leave
        // the addresses equal and put the total 19 bytes too high.
        bytes += body;
    }
    EXPECT_EQ(fetched, expected);
    EXPECT_EQ(bytes, expectedBytes);
}

// A vendor who asks for two signatures publishes with both keys; an updater
// with a threshold of 2 takes the release, and refuses one signed by a
// single key.
TEST_F(KivoraPublishTest, AReleaseSignedWithTwoKeysMeetsAThresholdOfTwo) {
    // The second pair needs a folder of its own, because keygen writes fixed file names and does
    // not replace an existing key.
    TempDir second;
    const ChildResult keygen = RunChild({Tool("kivora-sign"), "keygen"}, In(second.str()));
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    const std::string secondKey = keygen.out.substr(0, keygen.out.find('\n'));
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both keys" : "one key");
        UpdateRun run;
        ASSERT_TRUE(run.StartServer());
        // 1.0 first, so that 2.0's description knows what to remove.
        for (const auto& [dir, version] : {std::pair{"r1", "1.0"}, std::pair{"r2", "2.0"}}) {
            std::vector<std::string> args{"--version", version, "--app", vendor_.str() + dir};
            // Inserted at the front because the command word must come first; Publish then puts
            // the program before it. The remaining options are appended.
            args.insert(args.begin(), {"release", "--name", "TestApp"});
            args.insert(args.end(), {"--out", run.Server().DocRoot(), "--url", run.Server().Url(""),
                                     "--key", Key(), "--expires", kExpiresDays});
            if (both) {
                // Repeating --key adds a signature by another key to the same description.
                args.insert(args.end(), {"--key", second.str() + "kivora-sign.key"});
            }
            const ChildResult published = Publish(args);
            ASSERT_EQ(published.exitCode, 0) << published.err;
        }
        fs::remove_all(run.AppFolder());
        fs::copy(vendor_ / "r1", run.AppFolder(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        run.SetAppProgram("app");
        // Both rounds use the same settings: two keys separated by a semicolon, two signatures
        // required. The rounds differ just in how many keys signed.
        run.WriteSettings(
            "TestApp", "1.0",
            "DESCRIPTIONKEY=" + publicKey_ + ";" + secondKey + "\r\nDESCRIPTIONKEYTHRESHOLD=2\r\n");
        const std::string suppressions = run.UpdaterFolder() + "lsan.supp";
        std::ofstream(suppressions) << "leak:libcrypto.so\n";
        run.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);
        // With both signatures the update is on offer, 1; with one the description is refused, -1.
        // This differs from 2, so a refusal cannot pass for being up to date.
        EXPECT_EQ(run.Run({"-checkforupdates"}).exitCode, both ? 1 : -1);
        ASSERT_FALSE(run.Run({"-appname", "TestApp", "-mode", "hidden"}).timedOut);
        // A refused description must leave 1.0 in place, so the tree is compared in both rounds
        // and not just after a success.
        const char* expected = both ? "r2" : "r1";
        EXPECT_TRUE(SameTree(TreeSnapshot::Of((vendor_ / expected).string()),
                             TreeSnapshot::Of(run.AppFolder())))
            << run.Log();
        if (!both) {
            EXPECT_NE(run.Log().find("UPDATEFILE SIGNATURE ERROR: not enough signatures (1 of 2)"),
                      std::string::npos)
                << run.Log();
        }
    }
}

// One installation with unchanged settings sees 2.0 first at 0% and then at 100%. Between the two,
// just the rollout command runs on the published folder.
TEST_F(KivoraPublishTest, ARolloutIsWrittenAndChangedWithoutANewRelease) {
    UpdateRun run;
    ASSERT_TRUE(run.StartServer());
    const std::string out = run.Server().DocRoot();
    ASSERT_EQ(Release("r1", "1.0", out, run.Server().Url("")).exitCode, 0);
    // Calls Publish directly because Release has no rollout option. A share of 0 publishes 2.0 in
    // full but offers it to nobody.
    const ChildResult stopped =
        Publish({"release", "--name", "TestApp", "--version", "2.0", "--app", vendor_.str() + "r2",
                 "--out", out, "--url", run.Server().Url(""), "--key", Key(), "--expires",
                 kExpiresDays, "--rollout", "0"});
    ASSERT_EQ(stopped.exitCode, 0) << stopped.err;
    fs::remove_all(run.AppFolder());
    fs::copy(vendor_ / "r1", run.AppFolder(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    run.SetAppProgram("app");
    run.WriteSettings("TestApp", "1.0", "DESCRIPTIONKEY=" + publicKey_ + "\r\n");
    const std::string suppressions = run.UpdaterFolder() + "lsan.supp";
    std::ofstream(suppressions) << "leak:libcrypto.so\n";
    run.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);

    // Same answer as with no newer version, although 2.0 lies on the server; the log line checked
    // below tells the two apart.
    EXPECT_EQ(run.Run({"-checkforupdates"}).exitCode, 2);
    ASSERT_FALSE(run.Run({"-appname", "TestApp", "-mode", "hidden"}).timedOut);
    EXPECT_NE(run.Log().find(
                  "rollout: version 2.0 is offered to 0% of installations, not yet to this one"),
              std::string::npos)
        << run.Log();
    EXPECT_TRUE(
        SameTree(TreeSnapshot::Of((vendor_ / "r1").string()), TreeSnapshot::Of(run.AppFolder())));

    // Refusals change nothing: a signed release needs its key, a share is 0-100.
    const std::string before = TempDir::Read(out + "/UpdateInfo.xml");
    // Each case has one thing wrong: the first has a valid share and no key, the other two have
    // the key and a share just outside the range. args[2] is the share, used to label a failure.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rollout", out, "100"},
          std::vector<std::string>{"rollout", out, "101", "--key", Key()},
          std::vector<std::string>{"rollout", out, "-1", "--key", Key()}}) {
        EXPECT_NE(Publish(args).exitCode, 0) << args[2];
        EXPECT_EQ(TempDir::Read(out + "/UpdateInfo.xml"), before) << args[2];
    }

    const ChildResult opened = Publish({"rollout", out, "100", "--key", Key()});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    // The rollout changed the description, so its old signature no longer fits; this passes
    // because the command signed it again.
    EXPECT_EQ(Publish({"verify", out, "--pubkey", publicKey_}).exitCode, 0);
    EXPECT_EQ(run.Run({"-checkforupdates"}).exitCode, 1);
    ASSERT_FALSE(run.Run({"-appname", "TestApp", "-mode", "hidden"}).timedOut);
    EXPECT_TRUE(
        SameTree(TreeSnapshot::Of((vendor_ / "r2").string()), TreeSnapshot::Of(run.AppFolder())))
        << run.Log();
}

TEST_F(KivoraPublishTest, AHundredFileUpdateGoesOverAtMostTwoConnections) {
    Tree hundred = kRelease1;
    hundred["many"] = Folder();
    for (int i = 0; i < 100; ++i) {
        // Each file has different bytes, which gives 100 payloads. Equal contents would share one
        // payload and the request count below would fall short.
        hundred["many/f" + std::to_string(i)] = File("file " + std::to_string(i) + "\n");
    }
    MakeTree(vendor_ / "r100", hundred);
    UpdateRun run;
    ASSERT_TRUE(run.StartServer());
    const std::string out = run.Server().DocRoot();
    ASSERT_EQ(Release("r1", "1.0", out, run.Server().Url("")).exitCode, 0);
    ASSERT_EQ(Release("r100", "2.0", out, run.Server().Url("")).exitCode, 0);
    fs::remove_all(run.AppFolder());
    fs::copy(vendor_ / "r1", run.AppFolder(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    run.SetAppProgram("app");
    run.WriteSettings("TestApp", "1.0", "DESCRIPTIONKEY=" + publicKey_ + "\r\n");
    ASSERT_FALSE(run.Run({"-appname", "TestApp", "-mode", "hidden"}).timedOut);
    ASSERT_TRUE(
        SameTree(TreeSnapshot::Of((vendor_ / "r100").string()), TreeSnapshot::Of(run.AppFolder())))
        << run.Log();

    // Collects the distinct connection numbers over all logged requests, while just the GET
    // requests are counted.
    std::set<uint64_t> connections;
    size_t gets = 0;
    for (const LoopbackNginx::WireEntry& request : run.Server().WireLog()) {
        connections.insert(request.connection);
        gets += request.method == "GET" ? 1 : 0;
    }
    // 1 + 1 + 100 = 102, as a lower bound. It guards the next check: a run that fetched little
    // would stay within two connections without proving anything. With 102 requests on two
    // connections, one of them carries at least 51.
    EXPECT_GE(gets, 102u) << "the description, its signature and 100 payloads";
    EXPECT_LE(connections.size(), 2u);
}

TEST_F(KivoraPublishTest, AnInstallThatFailsHalfWayIsRolledBackWhole) {
    // Every kind of change is made before the last link meets a folder of
    // the user's own in its place.
    MakeTree(vendor_ / "a", {{"app", File("A", 0755)},
                             {"a.txt", File("a 1")},
                             {"old.txt", File("old")},
                             {"l", Link("a.txt")}});
    // Against the first tree this changes bytes and mode of app, changes a.txt, drops old.txt,
    // adds a folder with a file, retargets l and adds zz. zz sorts last, so the other changes come
    // before the failure.
    MakeTree(vendor_ / "b", {{"app", File("B", 0700)},
                             {"a.txt", File("a 2")},
                             {"new", Folder(0700)},
                             {"new/n.txt", File("n")},
                             {"l", Link("app")},
                             {"zz", Link("app")}});
    UpdateRun run;
    ASSERT_TRUE(run.StartServer());
    for (const auto& [dir, version] : {std::pair{"a", "1.0"}, std::pair{"b", "2.0"}}) {
        ASSERT_EQ(Release(dir, version, run.Server().DocRoot(), run.Server().Url("")).exitCode, 0);
    }
    fs::remove_all(run.AppFolder());
    fs::copy(vendor_ / "a", run.AppFolder(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Puts a file into a folder named zz, where 2.0 wants a link. It has to follow the copy, since
    // remove_all would have deleted it.
    run.AddAppFile("zz/mine", "mine");
    run.SetAppProgram("app");
    run.WriteSettings("TestApp", "1.0", "DESCRIPTIONKEY=" + publicKey_ + "\r\n");
    // Taken after the user's file was added, so the comparison at the end also covers zz/mine.
    const TreeSnapshot before = TreeSnapshot::Of(run.AppFolder());
    ASSERT_FALSE(run.Run({"-appname", "TestApp", "-mode", "hidden"}).timedOut);
    // It failed at the last step, and everything before it was undone.
    EXPECT_NE(run.Log().find("ERROR: link " + run.AppFolder() + "zz cannot be made"),
              std::string::npos)
        << run.Log();
    EXPECT_NE(run.Log().find("rollback of the install journal"), std::string::npos);
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(run.AppFolder()))) << run.Log();
    // The settings must not run ahead of the files: with 2.0 recorded here, a later check would
    // find nothing to do on a 1.0 tree.
    EXPECT_NE(run.SettingsText().find("VERSION=1.0"), std::string::npos);
}

TEST_F(KivoraPublishTest, VerifyPassesOnAPublishedFolderAndNamesEveryDamage) {
    const std::string out = vendor_.str() + "out";
    // No server runs in this test; the address is just text for the description, and verify works
    // on the folder.
    PublishAll(out, "https://updates.example/myapp");
    const std::vector<std::string> verify{"verify", out, "--pubkey", publicKey_};
    const ChildResult good = Publish(verify);
    EXPECT_EQ(good.exitCode, 0) << good.err;

    const std::string readme = out + "/payloads/" + Sha256Of("read me, 3\n");
    const std::string app = out + "/payloads/" + Sha256Of("#!/bin/sh\necho 3.0\n");
    fs::remove(readme);
    // Opening for reading and writing does not truncate, so just the first byte changes, '#' to
    // 'X', and the size stays 19. A check of sizes would miss this; the hash does not.
    std::ofstream(app, std::ios::binary | std::ios::in | std::ios::out) << "X";
    // One run must report both the missing and the altered payload, so verify may not stop at the
    // first damage it meets.
    const ChildResult damaged = Publish(verify);
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.err.find("share/readme.txt: payload payloads/" + Sha256Of("read me, 3\n") +
                               " is missing"),
              std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.err.find("app: payload payloads/" + Sha256Of("#!/bin/sh\necho 3.0\n") +
                               " does not have its SHA-256"),
              std::string::npos)
        << damaged.err;

    {
        // A separate folder again, since keygen would refuse to run beside the vendor's key. The
        // description is still intact here, so the bad signature comes from the wrong key.
        fs::create_directories(vendor_ / "other");
        const ChildResult other =
            RunChild({Tool("kivora-sign"), "keygen"}, In((vendor_ / "other").string()));
        ASSERT_EQ(other.exitCode, 0);
        const ChildResult wrongKey =
            Publish({"verify", out, "--pubkey", other.out.substr(0, other.out.find('\n'))});
        EXPECT_EQ(wrongKey.exitCode, 1);
        EXPECT_NE(wrongKey.err.find("bad signature"), std::string::npos) << wrongKey.err;
    }
}

TEST_F(KivoraPublishTest, EveryRefusalLeavesTheFolderAsItWas) {
    const std::string out = vendor_.str() + "out";
    const std::string base = "https://updates.example/myapp";
    ASSERT_EQ(Release("r1", "1.0", out, base).exitCode, 0);
    ASSERT_EQ(Release("r2", "2.0", out, base).exitCode, 0);

    // Builds a full 3.0 tree, lets the caller spoil one thing and returns the folder's name, so a
    // case can build its tree in place. These folders lie beside out and do not affect its
    // snapshot.
    const auto tree = [&](const std::string& name,
                          const std::function<void(const fs::path&)>& add) {
        MakeTree(vendor_ / name, kRelease3);
        add(vendor_ / name);
        return name;
    };
    // The message is a fragment looked for in the error output, so that a case cannot pass by
    // being refused for another reason. An empty key stands for the vendor's usual one.
    struct Case {
        const char* what;
        std::string dir, version;
        const char* message;
        std::string key = {};
    } cases[] = {
        {"the same version", "r3", "2.0", "is not higher than 2.0"},
        {"a lower version", "r3", "1.5", "is not higher than 2.0"},
        {"a DIR that is not there", "missing", "3.0", "is not a folder"},
        {"an empty DIR",
         tree("empty",
              [](const fs::path& p) {
                  // Emptied and made again, so the folder exists but holds nothing; a missing
                  // folder is a case of its own with another message.
                  fs::remove_all(p);
                  fs::create_directories(p);
              }),
         "3.0", "is empty"},
        {"a link out of DIR",
         tree("out-link",
              [](const fs::path& p) { fs::create_symlink("../../etc/passwd", p / "lib/escape"); }),
         "3.0", "leads out of the release folder"},
        {"an absolute link",
         tree("abs-link",
              [](const fs::path& p) { fs::create_symlink("/etc/passwd", p / "passwd"); }),
         "3.0", "leads out of the release folder"},
        {"a link out through a link",
         tree("via-link",
              [](const fs::path& p) {
                  // Read as text, self/.. stays inside the release. Followed on disk, self is the
                  // release folder itself and .. is its parent, so up leads out. The check has to
                  // resolve links on the way and not just shorten the path.
                  fs::create_symlink(".", p / "self");
                  fs::create_symlink("self/..", p / "up");
              }),
         "3.0", "leads out of the release folder"},
        {"a FIFO", tree("fifo", [](const fs::path& p) { ::mkfifo((p / "pipe").c_str(), 0644); }),
         "3.0", "is a device, FIFO or socket"},
        {"a socket",
         tree("socket",
              [](const fs::path& p) {
                  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                  // Zeroed first, and the copy below stops one byte short of the array, so the
                  // path always ends with a zero byte. The socket file made by bind stays after
                  // close, ready for the tool to find.
                  sockaddr_un address{};
                  address.sun_family = AF_UNIX;
                  const std::string path = (p / "sock").string();
                  path.copy(address.sun_path, sizeof address.sun_path - 1);
                  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                  ::close(fd);
              }),
         "3.0", "is a device, FIFO or socket"},
        {"a name that is not UTF-8",
         tree("latin1", [](const fs::path& p) { std::ofstream(p / "caf\xE9.txt") << "x"; }), "3.0",
         "the name \"caf\\xE9.txt\" is not UTF-8"},
        {"a public key as the key", "r3", "3.0", "holds no Ed25519 private key",
         vendor_.str() + "kivora-sign.pub"},
        {"an OUT inside DIR", "", "3.0", "lies inside"},
    };
    const TreeSnapshot before = TreeSnapshot::Of(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case dir is empty, so --app is the vendor folder itself, which contains out.
        const ChildResult result = Publish({"release", "--name", "TestApp", "--version", c.version,
                                            "--app", vendor_.str() + c.dir, "--out", out, "--url",
                                            base, "--key", c.key.empty() ? Key() : c.key});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(out)));
    }
    // Faults in the command line itself give 2, while a well-formed request that is refused gives
    // 1, as in the cases above.
    for (const std::vector<std::string>& usage :
         {std::vector<std::string>{"release", "--version", "3.0"},
          {"frobnicate"},
          {"release", "--name", "A", "--version", "3.0", "--app", "r3", "--out", out, "--url", base,
           "--expires", "x"},
          {"verify"}}) {
        EXPECT_EQ(Publish(usage).exitCode, 2);
    }
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(out)));
}

TEST_F(KivoraPublishTest, TheSameInputsGiveTheSameBytesAndLargeTreesReportProgress) {
    const std::string base = "https://updates.example/myapp";
    PublishAll(vendor_.str() + "first", base);
    // A separate run into another folder: neither the time passed nor the folder's name may show
    // up in the output.
    PublishAll(vendor_.str() + "second", base);
    const TreeSnapshot first = TreeSnapshot::Of(vendor_.str() + "first");
    EXPECT_TRUE(SameTree(first, TreeSnapshot::Of(vendor_.str() + "second")));
    // Only what the releases hold: one payload per distinct file content.
    std::set<std::string> contents;
    // The three trees hold 20 file entries but 13 distinct contents. Payloads of 1.0 and 2.0 count
    // too, so publishing 3.0 must not have removed them.
    for (const Tree* tree : {&kRelease1, &kRelease2, &kRelease3}) {
        for (const auto& [name, entry] : *tree) {
            if (entry.kind == Entry::kFile) {
                contents.insert(entry.content);
            }
        }
    }
    // The distance from the first entry to the end iterator is the number of entries in the
    // folder.
    EXPECT_EQ(
        static_cast<size_t>(std::distance(fs::directory_iterator(vendor_.str() + "first/payloads"),
                                          fs::directory_iterator())),
        contents.size());
    const std::string description = TempDir::Read(vendor_.str() + "first/UpdateInfo.xml");
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_TRUE(description.starts_with("\xFF\xFE"));

    Tree large;
    for (int i = 0; i < 400; ++i) {
        large["f" + std::to_string(i)] = File("file " + std::to_string(i));
    }
    MakeTree(vendor_ / "large", large);
    const ChildResult result = Release("large", "1.0", vendor_.str() + "large-out", base);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Progress goes to the error stream and has to reach the full count, 400 of 400.
    EXPECT_NE(result.err.find("hashed 400/400 files"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kivora::test
