// Detached signatures of downloaded code and the update-selector plug-in.
#include "description/SelectorPlugin.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "BuildConfig.h"
#include "core/Settings.h"
#include "tests/support/CheckSigning.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// The settings object is a process-wide singleton, so the public key set here would leak into
// later tests; TearDown blanks it again. The key is a member and is built before SetUp runs, which
// makes PublicBase64() usable there.
class SelectorPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CSettings::Instance().SetKey("UPDATEINFO", "SELECTORKEY", key.PublicBase64());
    }
    void TearDown() override { CSettings::Instance().SetKey("UPDATEINFO", "SELECTORKEY", ""); }

    CheckSigningKey key;
    TempDir dir;
};

TEST_F(SelectorPluginTest, VerifiesOnlyTheSignedBytesUnderTheRightKey) {
    const std::string file = dir.Write("payload.bin", "the code").string();
    key.SignFile(file);
    const std::string sig = file + ".sig";
    const std::string base64Sig =
        dir.Write("b64.sig", CheckBase64(key.Sign("the code")) + "\n").string();
    // Drops the newlines that normally split a PEM text, as happens when a key is kept in a
    // one-line setting. The reader must find the key between the markers without relying on line
    // ends.
    const std::string pemOnOneLine = [&] {
        std::string pem = key.PublicPem();
        std::erase(pem, '\n');
        return pem;
    }();
    CheckSigningKey other;
    // Has the same length as the payload and differs in one letter, so only a check of the
    // contents can tell the two files apart.
    const std::string tampered = dir.Write("tampered.bin", "the codE").string();

    // The wrong-size row passes the payload itself as the signature: "the code" is 8 bytes, far
    // short of a signature. An absent file, an empty key and an unreadable key must all give a
    // plain false.
    struct Case {
        const char* what;
        std::string file, signature, publicKey;
        bool verifies;
    } cases[] = {
        {"raw signature, base64 key", file, sig, key.PublicBase64(), true},
        {"base64 signature", file, base64Sig, key.PublicBase64(), true},
        {"PEM key", file, sig, key.PublicPem(), true},
        {"PEM key without line breaks", file, sig, pemOnOneLine, true},
        {"another key", file, sig, other.PublicBase64(), false},
        {"changed file", tampered, sig, key.PublicBase64(), false},
        {"missing signature", file, file + ".none", key.PublicBase64(), false},
        {"signature of the wrong size", file, file, key.PublicBase64(), false},
        {"no key", file, sig, "", false},
        {"garbage key", file, sig, "not a key", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSelectorPlugin::VerifySignature(c.file, c.signature, c.publicKey), c.verifies)
            << c.what;
    }
}

TEST_F(SelectorPluginTest, ASignedPluginChoosesTheLocationAndIsDeleted) {
    const std::string plugin =
        CheckBuildSelector(dir.path(), "updateselector.dll", "http://127.0.0.1:1/chosen.xml");
    // The builder returns an empty path when it finds no compiler, and the test is then skipped
    // rather than failed.
    if (plugin.empty()) {
        GTEST_SKIP() << "no C compiler to build the plug-in";
    }
    // Signing has to follow the build, because the signature covers the finished library's bytes.
    key.SignFile(plugin);
    EXPECT_EQ(CSelectorPlugin::SelectLocation(
                  plugin, plugin + ".sig",
                  CSelectorPlugin::PublicKey(CSettings::Instance().SelectorKey())),
              "http://127.0.0.1:1/chosen.xml");
    // The library and its signature are both gone after the call, so a plug-in serves one
    // selection and has to be fetched again for the next.
    EXPECT_FALSE(fs::exists(plugin));
    EXPECT_FALSE(fs::exists(plugin + ".sig"));
}

TEST_F(SelectorPluginTest, AnUnsignedOrBadlySignedPluginIsNeverLoaded) {
    // The marker path is built into the plug-in, and the file appears if its code runs. An empty
    // result alone would not show that the library stayed unloaded.
    const std::string marker = (dir / "loaded").string();
    const std::string plugin =
        CheckBuildSelector(dir.path(), "updateselector.dll", "/chosen.xml", marker);
    if (plugin.empty()) {
        GTEST_SKIP() << "no C compiler to build the plug-in";
    }
    // Read once up front, because each refused call deletes the plug-in and the loop has to write
    // it back.
    const std::string bytes = TempDir::Read(plugin);
    CheckSigningKey other;
    struct Case {
        const char* what;
        std::string signature;  // empty: no signature file
    } cases[] = {
        {"no signature", ""},
        {"signed by another key", other.Sign(bytes)},
        {"signature of other bytes", key.Sign(bytes + "x")},
    };
    for (const Case& c : cases) {
        dir.Write("updateselector.dll", bytes);
        // Clears any signature left by the case before; removing a file that does not exist is no
        // error here.
        fs::remove(plugin + ".sig");
        if (!c.signature.empty()) {
            dir.Write("updateselector.dll.sig", c.signature);
        }
        EXPECT_EQ(CSelectorPlugin::SelectLocation(
                      plugin, plugin + ".sig",
                      CSelectorPlugin::PublicKey(CSettings::Instance().SelectorKey())),
                  "")
            << c.what;
        EXPECT_FALSE(fs::exists(marker)) << c.what << ": the library was loaded";
        EXPECT_FALSE(fs::exists(plugin)) << c.what;
    }
}

TEST_F(SelectorPluginTest, APluginWithoutTheExportGivesNoLocation) {
    // The last argument builds the library without its export. It is then signed correctly, so the
    // empty location comes from the absent function and not from a failed signature check.
    const std::string plugin = CheckBuildSelector(dir.path(), "updateselector.dll", "", "", false);
    if (plugin.empty()) {
        GTEST_SKIP() << "no C compiler to build the plug-in";
    }
    key.SignFile(plugin);
    EXPECT_EQ(CSelectorPlugin::SelectLocation(
                  plugin, plugin + ".sig",
                  CSelectorPlugin::PublicKey(CSettings::Instance().SelectorKey())),
              "");
    EXPECT_FALSE(fs::exists(plugin));
}

TEST_F(SelectorPluginTest, TheSettingOverridesTheBuildKey) {
    // A key text that is not empty comes back unchanged; once the setting is blank, the key
    // compiled into the build takes its place.
    EXPECT_EQ(CSelectorPlugin::PublicKey(CSettings::Instance().SelectorKey()), key.PublicBase64());
    CSettings::Instance().SetKey("UPDATEINFO", "SELECTORKEY", "");
    EXPECT_EQ(CSelectorPlugin::PublicKey(CSettings::Instance().SelectorKey()),
              std::string(build::kDefaultSelectorKey));
}

}  // namespace
}  // namespace kivora::test
