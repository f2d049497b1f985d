// Updates from a vendor who signs its descriptions: the real updater against
// a loopback nginx, with the public key in the settings. Every description or
// package that is not the vendor's - or is the vendor's, but for another
// application, past its expiry, older than one already taken, or signed by
// fewer keys than the threshold asks - is refused with its own log line, and
// the application stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "description/FileDigest.h"
#include "platform/TextCodec.h"
#include "tests/support/CheckSigning.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UpdateRun.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldApp = "#!/bin/sh\necho app 1.0\n";
constexpr const char* kNewApp = "#!/bin/sh\necho app 2.0\n";

std::string Sha256Of(const std::string& bytes) {
    TempDir dir;
    return CFileDigest::Sha256(dir.Write("bytes", bytes).string());
}

std::string Utf16File(const std::string& xml) {
    return "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(xml);
}

// What a description says about itself in GENERAL; an empty text leaves
// its element out.
struct Terms {
    std::string appName = "TestApp";
    std::string published = "2026-01-01T00:00:00Z";
    std::string expires = "2999-01-01T00:00:00Z";
    std::string extra;  // more elements of UPDATEINFO (a SEQUENCE)
    bool selfUpdate = false;
};

class SignedUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(run_.StartServer());
        run_.AddAppFile("bin/app", kOldApp, 0755);
        run_.Server().AddFile("app-2.0", kNewApp);
        run_.SetEnvironment("XDG_STATE_HOME", StateHome());
        Configure(vendor_.PublicBase64(), "1.0");
        // A sanitizer build of the updater sometimes finds a block of
        // OpenSSL's per-thread state still held at its exit; the exit codes
        // judged here must not carry that.
        const std::string suppressions = run_.UpdaterFolder() + "lsan.supp";
        std::ofstream(suppressions) << "leak:libcrypto.so\n";
        run_.SetEnvironment("LSAN_OPTIONS", "suppressions=" + suppressions);
    }

    std::string StateHome() const { return run_.HomeFolder() + "state"; }
    std::string StateFile() const { return StateHome() + "/kivora/accepted-versions"; }
    std::string App() const { return run_.AppFolder() + "bin/app"; }

    void Configure(const std::string& keys, const std::string& installedVersion,
                   int threshold = 1) {
        run_.WriteSettings("TestApp", installedVersion,
                           "DESCRIPTIONKEY=" + keys +
                               "\r\nDESCRIPTIONKEYTHRESHOLD=" + std::to_string(threshold) + "\r\n");
    }

    static std::string Element(const std::string& name, const std::string& text) {
        return text.empty() ? std::string() : "<" + name + ">" + text + "</" + name + ">";
    }

    // One download of the new program, copied over the installed one;
    // `hashAttribute` is the download action's sha256 attribute, if any, and
    // `sources` its LOCATIONs (the served new program when empty).
    std::string Description(const std::string& version, const std::string& hashAttribute,
                            const Terms& terms = {}, std::vector<std::string> sources = {}) {
        if (sources.empty()) {
            sources.push_back(run_.Server().Url("app-2.0"));
        }
        std::string locations;
        for (const std::string& source : sources) {
            locations += "<LOCATION>" + source + "</LOCATION>";
        }
        return R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>)" +
               version + "</VERSION><SELFUPDATE>" + (terms.selfUpdate ? "true" : "false") +
               "</SELFUPDATE>" + Element("APPNAME", terms.appName) +
               Element("PUBLISHED", terms.published) + Element("EXPIRES", terms.expires) +
               "</GENERAL>" + terms.extra + R"(
  <FILES><FILE name="app">
    <ACTION type="download")" +
               hashAttribute + ">" + locations + R"(</ACTION>
    <ACTION type="copy"><OLDLOCATION>%updatertemp%app-2.0</OLDLOCATION><NEWLOCATION>%approot%/bin/app</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
  </FILE></FILES>
</UPDATEINFO>
)";
    }
    std::string HashedDescription(const std::string& version, const Terms& terms = {}) {
        return Description(version, " sha256=\"" + Sha256Of(kNewApp) + "\"", terms);
    }

    // Serves the description and, unless `signature` is empty, its .sig.
    void Publish(const std::string& file, const std::string& signature) {
        run_.Server().AddFile("UpdateInfo.xml", file);
        const fs::path sig = run_.Server().DocRoot() + "/UpdateInfo.xml.sig";
        fs::remove(sig);
        if (!signature.empty()) {
            run_.Server().AddFile("UpdateInfo.xml.sig", signature);
        }
    }
    void PublishSigned(const std::string& xml) {
        const std::string file = Utf16File(xml);
        Publish(file, vendor_.Sign(file));
    }

    ChildResult Update() {
        fs::remove(run_.UpdaterFolder() + "UpdaterLog.Log");
        return run_.Run({"-appname", "TestApp", "-mode", "hidden"});
    }
    ChildResult CheckForUpdates() { return run_.Run({"-checkforupdates"}); }

    std::string StateText() const {
        return fs::exists(StateFile()) ? UpdateRun::Read(StateFile()) : std::string("(none)");
    }
    // True when the server was asked for anything but descriptions and
    // their signatures after its first `skip` requests.
    bool FetchedBeyondDescriptions(size_t skip) {
        const std::vector<std::string> requests = run_.Server().AccessLog();
        for (size_t i = skip; i < requests.size(); ++i) {
            const std::string& request = requests[i];
            if (request.find(".xml ") == std::string::npos &&
                request.find(".xml.sig ") == std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // A refused description: `-checkforupdates` ends with -1 and the update
    // with `logLine`; nothing but descriptions is fetched, the application
    // tree and the accepted-versions record stay as they were.
    void ExpectRefused(const std::string& logLine) {
        const TreeSnapshot app = TreeSnapshot::Of(run_.AppFolder());
        const std::string state = StateText();
        const size_t requests = run_.Server().AccessLog().size();
        const ChildResult check = CheckForUpdates();
        EXPECT_EQ(check.exitCode, -1) << check.err << check.out;
        const ChildResult result = Update();
        ASSERT_FALSE(result.timedOut);
        EXPECT_NE(run_.Log().find(logLine), std::string::npos) << run_.Log();
        EXPECT_TRUE(SameTree(app, TreeSnapshot::Of(run_.AppFolder())));
        EXPECT_EQ(StateText(), state) << "a refused description was recorded";
        EXPECT_FALSE(FetchedBeyondDescriptions(requests));
    }

    UpdateRun run_;
    CheckSigningKey vendor_;
};

TEST_F(SignedUpdateTest, SignedAndHashedUpdateInstallsAndAReplayedOlderOneIsRefused) {
    PublishSigned(HashedDescription("2.0"));
    const ChildResult result = Update();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(UpdateRun::Read(App()), kNewApp) << run_.Log();
    EXPECT_EQ(run_.Log().find("SIGNATURE ERROR"), std::string::npos) << run_.Log();
    EXPECT_TRUE(fs::exists(StateFile()));
    EXPECT_EQ(fs::status(StateFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The user went back to 1.0 on purpose; an older signed description
    // served again (one with a fault that 2.0 mended) is not taken.
    Configure(vendor_.PublicBase64(), "1.0");
    PublishSigned(HashedDescription("1.5"));
    Update();
    EXPECT_NE(
        run_.Log().find("UPDATEFILE SIGNATURE ERROR: older than the last accepted version 2.0"),
        std::string::npos)
        << run_.Log();
    EXPECT_EQ(UpdateRun::Read(App()), kNewApp) << "the 1.5 download was installed";
    EXPECT_EQ(CheckForUpdates().exitCode, -1);

    // Two keys while the vendor changes keys: the new one verifies.
    CheckSigningKey next;
    Configure(vendor_.PublicBase64() + ";" + next.PublicBase64(), "2.0");
    const std::string file = Utf16File(HashedDescription("2.1"));
    Publish(file, next.Sign(file));
    EXPECT_EQ(CheckForUpdates().exitCode, 1);
}

TEST_F(SignedUpdateTest, EveryBadInputIsRefusedWithItsOwnLineAndNothingChanges) {
    CheckSigningKey stranger;
    const std::string good = Utf16File(HashedDescription("2.0"));
    std::string tampered = good;
    // One bit of the version: 2.0 becomes 3.0.
    tampered[tampered.find(TextCodec::Utf8ToUtf16LeBytes("<VERSION>2")) + 18] ^= 0x01;
    struct Case {
        const char* what;
        std::function<void()> serve;
        const char* logLine;
        bool descriptionRefused = true;
    } cases[] = {
        {"tampered description", [&] { Publish(tampered, vendor_.Sign(good)); },
         "UPDATEFILE SIGNATURE ERROR: bad signature"},
        {"signature of another file",
         [&] { Publish(good, vendor_.Sign(Utf16File(HashedDescription("2.0.1")))); },
         "UPDATEFILE SIGNATURE ERROR: bad signature"},
        {"signed with another key", [&] { Publish(good, stranger.Sign(good)); },
         "UPDATEFILE SIGNATURE ERROR: bad signature"},
        {"truncated signature", [&] { Publish(good, vendor_.Sign(good).substr(0, 40)); },
         "UPDATEFILE SIGNATURE ERROR: truncated or ill-formed signature"},
        {"no signature", [&] { Publish(good, ""); },
         "UPDATEFILE SIGNATURE ERROR: missing signature"},
        {"a key that is no key",
         [&] {
             Configure("bm90IGEga2V5", "1.0");
             Publish(good, vendor_.Sign(good));
         },
         "UPDATEFILE SIGNATURE ERROR: no usable key"},
        {"download without sha256",
         [&] {
             Configure(vendor_.PublicBase64(), "1.0");
             PublishSigned(Description("2.0", ""));
         },
         "UPDATEFILE PARSE ERROR: file download sha256 not found"},
        // Last: the description itself is good, so its version is recorded.
        {"package differs from its sha256",
         [&] { PublishSigned(Description("2.0", " sha256=\"" + Sha256Of("other bytes") + "\"")); },
         "does not have the expected SHA-256", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        const ChildResult result = Update();
        ASSERT_FALSE(result.timedOut);
        EXPECT_NE(run_.Log().find(c.logLine), std::string::npos) << run_.Log();
        EXPECT_EQ(UpdateRun::Read(App()), kOldApp);
        EXPECT_FALSE(fs::exists(run_.UpdaterTemp("1.0") + "app-2.0"))
            << "a refused download stays behind";
        EXPECT_EQ(fs::exists(StateFile()), !c.descriptionRefused)
            << "only a description that verified is recorded";
        // The background check reads descriptions only: it refuses what the
        // update refused before any download.
        const ChildResult check = CheckForUpdates();
        EXPECT_EQ(check.exitCode, c.descriptionRefused ? -1 : 1) << check.err << check.out;
    }
}

// What a description says about itself must hold before anything in it
// counts: a valid signature of the vendor does not make another product's
// description, or a stale one, this application's update.
TEST_F(SignedUpdateTest, ADescriptionForAnotherApplicationOrPastItsExpiryIsRefused) {
    const std::string url = run_.Server().Url("UpdateInfo.xml");
    const std::string otherUrl = run_.Server().Url("Other.xml");
    Terms other, otherCase, noName, expired, noExpiry, notATime, redirected;
    other.appName = "OtherApp";
    otherCase.appName = "testapp";
    noName.appName = "";
    expired.expires = "2020-01-01T00:00:00Z";
    noExpiry.expires = "";
    notATime.expires = "2999-01-01 00:00:00";
    redirected.extra = "<SEQUENCE><MINIMUMVERSION>1.5</MINIMUMVERSION><LOCATION>" + otherUrl +
                       "</LOCATION></SEQUENCE>";
    const std::string otherFile = Utf16File(HashedDescription("2.0", other));
    run_.Server().AddFile("Other.xml", otherFile);
    run_.Server().AddFile("Other.xml.sig", vendor_.Sign(otherFile));
    struct Case {
        const char* what;
        std::string version;
        Terms terms;
        std::string logLine;
    } cases[] = {
        // The first: a higher version that would poison the record if taken.
        {"another application of the same vendor", "9.0", other,
         "UPDATEFILE SIGNATURE ERROR: description for another application: " + url},
        {"the name in other letter case", "2.0", otherCase,
         "UPDATEFILE SIGNATURE ERROR: description for another application: " + url},
        {"no APPNAME", "2.0", noName,
         "UPDATEFILE SIGNATURE ERROR: description for another application: " + url},
        {"redirected to another application's description", "1.5", redirected,
         "UPDATEFILE SIGNATURE ERROR: description for another application: " + otherUrl},
        {"past its expiry", "2.0", expired, "UPDATEFILE SIGNATURE ERROR: expired: " + url},
        {"without an expiry", "2.0", noExpiry,
         "UPDATEFILE SIGNATURE ERROR: missing expiry: " + url},
        {"an expiry that is no UTC time", "2.0", notATime,
         "UPDATEFILE SIGNATURE ERROR: missing expiry: " + url},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishSigned(HashedDescription(c.version, c.terms));
        ExpectRefused(c.logLine);
    }
    EXPECT_FALSE(fs::exists(StateFile()));

    // Only EXPIRES bounds the time: a description published after the
    // machine's clock is taken, and the genuine 2.0 was never shut out.
    Terms published;
    published.published = "2998-01-01T00:00:00Z";
    PublishSigned(HashedDescription("2.0", published));
    EXPECT_EQ(CheckForUpdates().exitCode, 1);
    Update();
    EXPECT_EQ(UpdateRun::Read(App()), kNewApp) << run_.Log();
}

TEST_F(SignedUpdateTest, TheSameVersionPublishedEarlierIsARefusedReplay) {
    const std::string url = run_.Server().Url("UpdateInfo.xml");
    Terms later, earlier, unknown;
    later.published = "2026-02-01T00:00:00Z";
    unknown.published = "";
    PublishSigned(HashedDescription("2.0", later));
    ASSERT_EQ(CheckForUpdates().exitCode, 1);
    PublishSigned(HashedDescription("2.0", earlier));
    ExpectRefused(
        "UPDATEFILE SIGNATURE ERROR: older than the last accepted version 2.0 published "
        "2026-02-01T00:00:00Z (2.0 published 2026-01-01T00:00:00Z): " +
        url);
    PublishSigned(HashedDescription("2.0", unknown));
    ExpectRefused(
        "UPDATEFILE SIGNATURE ERROR: older than the last accepted version 2.0 published "
        "2026-02-01T00:00:00Z (2.0 published unknown): " +
        url);
    // The description taken before is still good; so is a higher version,
    // whatever its time.
    PublishSigned(HashedDescription("2.0", later));
    EXPECT_EQ(CheckForUpdates().exitCode, 1);
    PublishSigned(HashedDescription("2.1", earlier));
    EXPECT_EQ(CheckForUpdates().exitCode, 1);
}

TEST_F(SignedUpdateTest, AThresholdAsksForThatManyDistinctKeys) {
    CheckSigningKey& a = vendor_;
    CheckSigningKey b, c, stranger;
    Configure(a.PublicBase64() + ";" + b.PublicBase64() + ";" + c.PublicBase64(), "1.0", 2);
    const std::string url = run_.Server().Url("UpdateInfo.xml");
    const std::string file = Utf16File(HashedDescription("2.0"));
    const std::string sigA = a.Sign(file), sigB = b.Sign(file), sigC = c.Sign(file);
    const std::string sigS = stranger.Sign(file);
    auto lines = [](std::initializer_list<std::string> signatures) {
        std::string text;
        for (const std::string& signature : signatures) {
            text += CheckBase64(signature) + "\n";
        }
        return text;
    };
    std::string oversized;
    while (oversized.size() <= 4096) {
        oversized += sigA + sigB;
    }
    const std::string notEnough = "UPDATEFILE SIGNATURE ERROR: not enough signatures (1 of 2): ";
    struct Case {
        const char* what;
        std::string signature;
        std::string logLine;  // empty: accepted
    } cases[] = {
        {"A only", sigA, notEnough + url},
        {"A twice", sigA + sigA, notEnough + url},
        {"A and an unknown key", sigA + sigS, notEnough + url},
        {"A twice as base64 lines", lines({sigA, sigA}), notEnough + url},
        {"an unknown key only", sigS, "UPDATEFILE SIGNATURE ERROR: bad signature: " + url},
        {"more than 4096 bytes", oversized,
         "UPDATEFILE SIGNATURE ERROR: truncated or ill-formed signature: " + url},
        {"a bad base64 line among good ones",
         lines({sigA}) + "bm90IGEgc2lnbmF0dXJl\n" + lines({sigB}),
         "UPDATEFILE SIGNATURE ERROR: truncated or ill-formed signature: " + url},
        {"A and B", sigA + sigB, ""},
        {"B and C", sigB + sigC, ""},
        {"C and B as base64 lines", lines({sigC, sigB}), ""},
        {"64 x 6 bytes, two of them good", sigS + sigA + sigS + sigS + sigC + sigS, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Publish(file, k.signature);
        if (k.logLine.empty()) {
            const ChildResult check = CheckForUpdates();
            EXPECT_EQ(check.exitCode, 1) << check.err;
        } else {
            ExpectRefused(k.logLine);
        }
    }
    // A threshold above the keys configured can never be met.
    Configure(a.PublicBase64() + ";" + b.PublicBase64(), "1.0", 3);
    Publish(file, sigA + sigB);
    ExpectRefused("UPDATEFILE SIGNATURE ERROR: not enough signatures (2 of 3): " + url);
}

// A mirror that serves other bytes than the description's SHA-256 does not
// end the update while another source has the right ones.
TEST_F(SignedUpdateTest, ADownloadWithWrongBytesGoesOnWithTheNextSource) {
    const std::string bad1 = run_.Server().Url("bad1/app-2.0");
    const std::string bad2 = run_.Server().Url("bad2/app-2.0");
    const std::string good = run_.Server().Url("good/app-2.0");
    run_.Server().AddFile("bad1/app-2.0", "#!/bin/sh\necho planted\n");
    run_.Server().AddFile("bad2/app-2.0", "#!/bin/sh\necho planted too\n");
    run_.Server().AddFile("good/app-2.0", kNewApp);
    const std::string hash = " sha256=\"" + Sha256Of(kNewApp) + "\"";
    const std::string refused = " does not have the expected SHA-256 " + Sha256Of(kNewApp);

    const TreeSnapshot before = TreeSnapshot::Of(run_.AppFolder());
    PublishSigned(Description("2.0", hash, {}, {bad1, bad2}));
    ASSERT_FALSE(Update().timedOut);
    const std::string log = run_.Log();
    EXPECT_NE(log.find("from " + bad1 + refused), std::string::npos) << log;
    EXPECT_NE(log.find("from " + bad2 + refused), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: file app corrupt"), std::string::npos) << log;
    EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(run_.AppFolder())));
    EXPECT_FALSE(fs::exists(run_.UpdaterTemp("1.0") + "app-2.0"));

    PublishSigned(Description("2.0", hash, {}, {bad1, good}));
    ASSERT_FALSE(Update().timedOut);
    EXPECT_NE(run_.Log().find("from " + bad1 + refused), std::string::npos) << run_.Log();
    EXPECT_EQ(run_.Log().find("corrupt"), std::string::npos) << run_.Log();
    EXPECT_EQ(UpdateRun::Read(App()), kNewApp) << run_.Log();
}

// A signed SelfUpdate.xml naming an older updater (its package correctly
// signed) never replaces the running one: the package is not even fetched,
// and the application's update goes on.
TEST_F(SignedUpdateTest, ASignedSelfUpdateToAnOlderUpdaterIsLeftOut) {
    const std::string packageBytes = "an older updater package";
    run_.Server().AddFile("updater-0.9.zip", packageBytes);
    run_.Server().AddFile("updater-0.9.zip.sig", vendor_.Sign(packageBytes));
    const std::string self = "<SELFUPDATE><VERSION>0.9.0.0</VERSION><LOCATION sha256=\"" +
                             Sha256Of(packageBytes) + "\">" + run_.Server().Url("updater-0.9.zip") +
                             "</LOCATION></SELFUPDATE>";
    run_.Server().AddFile("SelfUpdate.xml", self);
    run_.Server().AddFile("SelfUpdate.xml.sig", vendor_.Sign(self));
    run_.WriteSettings("TestApp", "1.0",
                       "DESCRIPTIONKEY=" + vendor_.PublicBase64() +
                           "\r\nSELECTORKEY=" + vendor_.PublicBase64() + "\r\n");
    Terms terms;
    terms.selfUpdate = true;
    PublishSigned(HashedDescription("2.0", terms));
    const std::vector<std::string> args{"-appname",
                                        "TestApp",
                                        "-mode",
                                        "hidden",
                                        "-selfupdatelocation",
                                        run_.Server().Url("SelfUpdate.xml")};
    const ChildResult result = run_.Run(args);
    ASSERT_FALSE(result.timedOut);
    EXPECT_NE(run_.Log().find("CCheckVersion: self-update skipped, version 0.9.0.0 is not higher "
                              "than the running updater's 1.0.0.0"),
              std::string::npos)
        << run_.Log();
    for (const std::string& request : run_.Server().AccessLog()) {
        EXPECT_EQ(request.find("updater-0.9.zip"), std::string::npos) << request;
    }
    EXPECT_EQ(UpdateRun::Read(App()), kNewApp) << "the update itself stopped";
    EXPECT_FALSE(fs::exists(StateFile()) &&
                 UpdateRun::Read(StateFile()).find("\n- ") != std::string::npos)
        << "an updater version was recorded";
}

}  // namespace
}  // namespace kivora::test
