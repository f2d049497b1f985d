// Updates from a vendor who signs its descriptions: the real updater against
// a loopback nginx, with the public key in the settings. Every description or
// package that is not the vendor's is refused with its own log line, and the
// application stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "description/FileDigest.h"
#include "platform/TextCodec.h"
#include "tests/support/CheckSigning.h"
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

    void Configure(const std::string& keys, const std::string& installedVersion) {
        run_.WriteSettings("TestApp", installedVersion, "DESCRIPTIONKEY=" + keys + "\r\n");
    }

    // One download of the new program, copied over the installed one;
    // `hashAttribute` is the download action's sha256 attribute, if any.
    std::string Description(const std::string& version, const std::string& hashAttribute) {
        return R"(<?xml version="1.0" encoding="UTF-16"?>
<UPDATEINFO>
  <GENERAL><VERSION>)" +
               version + R"(</VERSION><SELFUPDATE>false</SELFUPDATE></GENERAL>
  <FILES><FILE name="app">
    <ACTION type="download")" +
               hashAttribute + "><LOCATION>" + run_.Server().Url("app-2.0") +
               R"(</LOCATION></ACTION>
    <ACTION type="copy"><OLDLOCATION>%updatertemp%app-2.0</OLDLOCATION><NEWLOCATION>%approot%/bin/app</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>
  </FILE></FILES>
</UPDATEINFO>
)";
    }
    std::string HashedDescription(const std::string& version) {
        return Description(version, " sha256=\"" + Sha256Of(kNewApp) + "\"");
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

}  // namespace
}  // namespace kivora::test
