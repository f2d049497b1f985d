// kivora-sign, the vendor's tool, run as a vendor runs it: in a folder of
// its own, from keys to a signed, hashed and encrypted description.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuildConfig.h"
#include "description/SignatureCheck.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty folder, so keygen finds no earlier key unless the test itself made one.
class KivoraSignTest : public ::testing::Test {
  protected:
    // Runs the tool inside the test's folder, so relative names in the arguments mean files there.
    // Both environment variables are set so that values from the tester's own session do not reach
    // the tool.
    ChildResult Tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(KIVORA_BINARY_DIR) + "/kivora-sign"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.workingDirectory = dir_.str();
        options.environment = {{"HOME", dir_.str()}, {"KIVORA_DESCRIPTION_KEY", ""}};
        return RunChild(argv, options);
    }
    std::string Path(const std::string& name) const { return dir_.str() + name; }

    TempDir dir_;
};

TEST_F(KivoraSignTest, KeygenSignVerifyAndHashRoundTrip) {
    const ChildResult keygen = Tool({"keygen"});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    // The first output line is the key as a vendor would paste it into the settings; the same
    // string goes to the updater's own check below.
    const std::string printedKey = keygen.out.substr(0, keygen.out.find('\n'));
    EXPECT_EQ(CSignatureCheck::UsableKeyCount(printedKey), 1) << keygen.out;
    // The mask keeps the nine permission bits, and equality demands exactly 0600: one more bit for
    // group or others fails the test.
    EXPECT_EQ(fs::status(Path("kivora-sign.key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(CSignatureCheck::UsableKeyCount(TempDir::Read(Path("kivora-sign.pub"))), 1);
    // Kept to show that the refused second keygen left the key file as it was. The exit code alone
    // would not prove that.
    const std::string privateKey = TempDir::Read(Path("kivora-sign.key"));
    EXPECT_EQ(Tool({"keygen"}).exitCode, 1) << "a second keygen replaced the key";
    EXPECT_EQ(TempDir::Read(Path("kivora-sign.key")), privateKey);

    // The length is given because the text contains zero bytes, and a plain conversion would stop
    // at the first. It is a byte order mark and three UTF-16 characters: 2 + 3 * 2 = 8 bytes.
    const std::string description("\xFF\xFE<\0U\0>\0", 8);
    dir_.Write("UpdateInfo.xml", description);
    ASSERT_EQ(Tool({"sign", "UpdateInfo.xml"}).exitCode, 0);
    const std::string signature = TempDir::Read(Path("UpdateInfo.xml.sig"));
    // A raw Ed25519 signature is 64 bytes, with no header or text encoding around it.
    EXPECT_EQ(signature.size(), 64u);
    // What the updater checks with the key as the settings hold it.
    EXPECT_EQ(CSignatureCheck::Verify(description, signature, printedKey),
              CSignatureCheck::Result::kGood);

    dir_.Write("other.pub", "");
    // The codes tell three outcomes apart: 0 for success, 1 for a check or file that failed, 2 for
    // a command line that makes no sense.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"the public key file here", {"verify", "UpdateInfo.xml"}, 0},
        {"the printed key", {"verify", "UpdateInfo.xml", "--pubkey", printedKey}, 0},
        {"a key file named", {"verify", "UpdateInfo.xml", "--pubkey", Path("kivora-sign.pub")}, 0},
        {"an empty key file", {"verify", "UpdateInfo.xml", "--pubkey", Path("other.pub")}, 1},
        {"a missing file", {"verify", "nothing.xml"}, 1},
        {"sign with a key that is not there", {"sign", "UpdateInfo.xml", "--key", "none.key"}, 1},
        {"an unknown command", {"frobnicate", "x"}, 2},
        {"an option without value", {"sign", "UpdateInfo.xml", "--key"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tool(c.args).exitCode, c.exitCode) << c.what;
    }
    // One byte more with the signature file left as it was, so the signature no longer matches.
    // This comes after the table, whose first cases need the signed bytes.
    dir_.Write("UpdateInfo.xml", description + "x");
    const ChildResult tampered = Tool({"verify", "UpdateInfo.xml"});
    EXPECT_EQ(tampered.exitCode, 1);
    EXPECT_NE(tampered.out.find("bad signature"), std::string::npos) << tampered.out;

    // The hash agrees with the system's own tool.
    const ChildResult hash = Tool({"hash", "UpdateInfo.xml"});
    // sha256sum prints 64 hex digits and then the file name; just the digits are compared.
    const ChildResult reference = RunChild({"/usr/bin/sha256sum", Path("UpdateInfo.xml")});
    ASSERT_EQ(hash.exitCode, 0);
    EXPECT_EQ(hash.out, reference.out.substr(0, 64) + "\n");
}

TEST_F(KivoraSignTest, EncryptsAndDecryptsTheEncContainer) {
    // A sample encrypted by an earlier tool with the build's default key.
    const std::string sample =
        std::string(KIVORA_SOURCE_DIR) + "/tests/fuzz/corpus/description/example-enc.xml";
    const std::string key = build::kDefaultDescriptionKey;
    ASSERT_EQ(Tool({"decrypt", sample, "plain.xml", "--aeskey", key}).exitCode, 0);
    const std::string plain = TempDir::Read(Path("plain.xml"));
    EXPECT_TRUE(plain.starts_with("\xFF\xFE"));
    EXPECT_NE(plain.find(std::string("2\0.\0"
                                     "1\0.\0"
                                     "0\0.\0"
                                     "0\0",
                                     14)),
              std::string::npos);

    ASSERT_EQ(Tool({"encrypt", "plain.xml", "again.enc", "--aeskey", key}).exitCode, 0);
    // Encrypting the decrypted text with the same key must give the sample back byte for byte, so
    // the tool writes the same container format and not merely one it can read itself.
    EXPECT_EQ(TempDir::Read(Path("again.enc")), TempDir::Read(sample));
    EXPECT_EQ(Tool({"encrypt", "plain.xml", "short.enc", "--aeskey", "short"}).exitCode, 2);
    // The output file must not appear when the input is no container; the check after this one
    // looks for it.
    EXPECT_EQ(Tool({"decrypt", "plain.xml", "out.xml", "--aeskey", key}).exitCode, 1)
        << "a plain file decrypted";
    EXPECT_FALSE(fs::exists(Path("out.xml")));
}

// Several keys sign one file; verify counts the distinct keys that did.
TEST_F(KivoraSignTest, SeveralKeysSignAndVerifyCountsThemAgainstAThreshold) {
    // keygen never replaces a key: each pair is moved aside before the next.
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(Tool({"keygen"}).exitCode, 0);
        fs::rename(Path("kivora-sign.key"), Path(std::string(name) + ".key"));
        fs::rename(Path("kivora-sign.pub"), Path(std::string(name) + ".pub"));
    }
    // Two files with the same bytes, so the cases below differ just in the signatures beside them.
    dir_.Write("UpdateInfo.xml", "description bytes");
    dir_.Write("Other.xml", "description bytes");
    ASSERT_EQ(Tool({"sign", "UpdateInfo.xml", "--key", "a.key", "--key", "b.key"}).exitCode, 0);
    // One signature of 64 bytes per key, one after the other: 2 * 64 = 128.
    EXPECT_EQ(TempDir::Read(Path("UpdateInfo.xml.sig")).size(), 128u);
    // Signing twice with one key is accepted here; it is verify that must count the two signatures
    // as one key.
    ASSERT_EQ(Tool({"sign", "Other.xml", "--key", "a.key", "--key", "a.key"}).exitCode, 0);
    const std::vector<std::string> abc{"--pubkey", "a.pub",    "--pubkey",
                                       "b.pub",    "--pubkey", "c.pub"};
    auto verify = [&](const std::string& file, std::vector<std::string> options) {
        std::vector<std::string> args{"verify", file};
        args.insert(args.end(), options.begin(), options.end());
        return Tool(args);
    };
    // Takes its own copy of the options, so abc stays as it is and serves several cases with
    // different thresholds.
    auto with = [&](std::vector<std::string> options, const std::string& threshold) {
        options.insert(options.end(), {"--threshold", threshold});
        return options;
    };
    // With A and B having signed, a threshold of 2 passes and 3 fails. The case that passes abc
    // alone gives no threshold, and one good signature is then enough.
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        int exitCode;
        const char* says;
    } cases[] = {
        {"A and B of A, B, C, two asked", "UpdateInfo.xml", with(abc, "2"), 0, "good signature"},
        {"three asked", "UpdateInfo.xml", with(abc, "3"), 1, "not enough signatures (2 of 3)"},
        {"A twice counts once", "Other.xml", with(abc, "2"), 1, "not enough signatures (1 of 2)"},
        {"one asked", "Other.xml", abc, 0, "good signature"},
        {"keys in one text", "UpdateInfo.xml",
         with({"--pubkey", TempDir::Read(Path("a.pub")) + ";" + TempDir::Read(Path("b.pub"))}, "2"),
         0, "good signature"},
        {"threshold 0", "UpdateInfo.xml", with(abc, "0"), 2, ""},
        {"threshold not a number", "UpdateInfo.xml", with(abc, "two"), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult result = verify(c.file, c.options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    }
    // A key that does not read signs nothing: the old signature file stays.
    const std::string before = TempDir::Read(Path("UpdateInfo.xml.sig"));
    // The usable key comes first and the missing one second, so the tool must read all keys before
    // it writes. Otherwise the 128-byte file would be replaced by C's signature alone.
    EXPECT_EQ(Tool({"sign", "UpdateInfo.xml", "--key", "c.key", "--key", "none.key"}).exitCode, 1);
    EXPECT_EQ(TempDir::Read(Path("UpdateInfo.xml.sig")), before);
}

}  // namespace
}  // namespace kivora::test
