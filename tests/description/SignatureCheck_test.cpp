// Signatures over exact bytes: each way a signature can fail has its own
// result (and so its own log line), and a key text may hold two keys.
#include "description/SignatureCheck.h"

#include <gtest/gtest.h>

#include "tests/support/CheckSigning.h"

namespace kivora::test {
namespace {

using Result = CSignatureCheck::Result;

// Base64 of the DER SubjectPublicKeyInfo, the third key form.
std::string DerBase64(const std::string& pem) {
    // Cuts from after the first line to the dashes of the closing line. The line breaks inside the
    // body stay, so the key reader has to skip them. The text must be PEM with line breaks:
    // without one, npos + 1 wraps to 0 and the leading dashes leave an empty result.
    const std::string body = pem.substr(pem.find('\n') + 1);
    return body.substr(0, body.find("-----"));
}

TEST(SignatureCheckTest, EachFailureHasItsOwnResult) {
    CheckSigningKey vendor;
    CheckSigningKey other;
    const std::string data = "<UPDATEINFO>exact bytes</UPDATEINFO>";
    const std::string signature = vendor.Sign(data);
    std::string tampered = data;
    // Index 5 is the T of UPDATEINFO; flipping its lowest bit turns 0x54 into 0x55, the letter U,
    // and leaves the length unchanged.
    tampered[5] ^= 0x01;
    // The optional keeps two failures apart: nullopt means no signature and gives kMissing, while
    // an empty one gives kIllFormed. Sizes count in steps of 64 bytes: 63 is refused, 128 holds
    // two signatures, and 96 is one and a half. In base64 one signature takes 88 characters, so 80
    // decode to only 60 bytes. kBad is left for well-formed signatures that no usable key
    // confirms.
    struct Case {
        const char* what;
        std::string data;
        std::optional<std::string> signature;
        std::string keys;
        Result result;
    } cases[] = {
        {"good, raw signature", data, signature, vendor.PublicBase64(), Result::kGood},
        {"good, base64 signature", data, CheckBase64(signature) + "\n", vendor.PublicBase64(),
         Result::kGood},
        {"good, PEM key", data, signature, vendor.PublicPem(), Result::kGood},
        {"good, DER key", data, signature, DerBase64(vendor.PublicPem()), Result::kGood},
        {"second of two keys", data, signature, other.PublicBase64() + ";" + vendor.PublicPem(),
         Result::kGood},
        {"one bit changed", tampered, signature, vendor.PublicBase64(), Result::kBad},
        {"another file's signature", data, vendor.Sign("other"), vendor.PublicBase64(),
         Result::kBad},
        {"another key", data, signature, other.PublicBase64(), Result::kBad},
        {"truncated", data, signature.substr(0, 63), vendor.PublicBase64(), Result::kIllFormed},
        {"truncated base64", data, CheckBase64(signature).substr(0, 80), vendor.PublicBase64(),
         Result::kIllFormed},
        {"empty signature file", data, std::string(), vendor.PublicBase64(), Result::kIllFormed},
        {"no signature", data, std::nullopt, vendor.PublicBase64(), Result::kMissing},
        {"no key", data, signature, "", Result::kNoUsableKey},
        {"a key that is no key", data, signature, "bm90IGEga2V5;", Result::kNoUsableKey},
        {"one usable key of two", data, signature, "garbage;" + vendor.PublicBase64(),
         Result::kGood},
        // A file signed with two keys while the vendor changes keys.
        {"first of two signatures", data, vendor.Sign(data) + other.Sign(data),
         vendor.PublicBase64(), Result::kGood},
        {"second of two signatures", data, vendor.Sign(data) + other.Sign(data),
         other.PublicBase64(), Result::kGood},
        {"two signatures in base64", data, CheckBase64(other.Sign(data) + vendor.Sign(data)),
         vendor.PublicBase64(), Result::kGood},
        {"two signatures, neither of the key", data, other.Sign(data) + other.Sign("x"),
         vendor.PublicBase64(), Result::kBad},
        {"a signature and a half", data, signature + signature.substr(0, 32), vendor.PublicBase64(),
         Result::kIllFormed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSignatureCheck::Verify(c.data, c.signature, c.keys), c.result) << c.what;
    }
    // Base64 and PEM keys may be mixed in one text, separated by a semicolon, and both are
    // counted.
    EXPECT_EQ(CSignatureCheck::UsableKeyCount(vendor.PublicBase64() + ";" + other.PublicPem()), 2);
    // EXPECT_STRNE compares the characters, not the pointers, so two results that shared a wording
    // would fail here.
    EXPECT_STRNE(CSignatureCheck::Reason(Result::kBad), CSignatureCheck::Reason(Result::kMissing));
}

// The bounds a threshold check keeps whatever the settings and the file hold.
TEST(SignatureCheckTest, AThresholdCountsDistinctKeysAmongTheFirstFive) {
    // One key more than the check reads, so that the limit of five can be seen.
    CheckSigningKey keys[6];
    const std::string data = "<UPDATEINFO>exact bytes</UPDATEINFO>";
    std::string firstFive, allSix;
    // The conditional picks the string to append to: keys 0 to 4 go to firstFive, and key 5 alone
    // goes to allSix.
    for (int i = 0; i < 6; ++i) {
        (i < 5 ? firstFive : allSix) += keys[i].PublicBase64() + ";";
    }
    // Has to follow the loop, since allSix holds only the sixth key until now. Putting the five in
    // front makes that key the last one, beyond the limit.
    allSix = firstFive + allSix;
    const std::string crlfLines =
        CheckBase64(keys[0].Sign(data)) + "\r\n\r\n" + CheckBase64(keys[1].Sign(data)) + "\r\n";
    // The sixth key's signature is genuine, yet gives kBad because its key is past the limit. Four
    // valid signatures where five are asked for give kNotEnough, with both numbers in the reason.
    // A threshold of 0 is raised to 1, so it cannot switch the check off.
    struct Case {
        const char* what;
        std::string signature;
        std::string keyText;
        int threshold;
        Result result;
        std::string reason;
    } cases[] = {
        {"a sixth key is not read", keys[5].Sign(data), allSix, 1, Result::kBad, "bad signature"},
        {"five of five",
         keys[0].Sign(data) + keys[1].Sign(data) + keys[2].Sign(data) + keys[3].Sign(data) +
             keys[4].Sign(data),
         firstFive, 5, Result::kGood, "good signature"},
        {"base64 lines with CR LF and an empty line", crlfLines, firstFive, 2, Result::kGood,
         "good signature"},
        {"a threshold below one asks for one", keys[2].Sign(data), firstFive, 0, Result::kGood,
         "good signature"},
        {"four of five",
         keys[0].Sign(data) + keys[1].Sign(data) + keys[2].Sign(data) + keys[3].Sign(data),
         firstFive, 5, Result::kNotEnough, "not enough signatures (4 of 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CSignatureCheck::Outcome outcome =
            CSignatureCheck::VerifyThreshold(data, c.signature, c.keyText, c.threshold);
        EXPECT_EQ(outcome.result, c.result);
        // This overload takes the whole outcome, because the text "4 of 5" needs counts that the
        // result value alone does not carry.
        EXPECT_EQ(CSignatureCheck::Reason(outcome), c.reason);
    }
}

TEST(SignatureCheckTest, Base64RoundTripsAndRefusesBrokenText) {
    // Lengths 1, 2 and 3 cover two, one and no padding characters. The last string needs its
    // explicit length of 4, because it begins with a zero byte that would otherwise end it at
    // once.
    for (const std::string& bytes : {std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\0\xff\x10\x80", 4)}) {
        EXPECT_EQ(CSignatureCheck::DecodeBase64(CSignatureCheck::EncodeBase64(bytes)), bytes);
    }
    // Refusal is an empty optional, which differs from an empty decoded text. "abc" is no whole
    // group of four, and the star is outside the alphabet.
    EXPECT_FALSE(CSignatureCheck::DecodeBase64("abc"));
    EXPECT_FALSE(CSignatureCheck::DecodeBase64("a*c="));
    // Spaces and line breaks are skipped before grouping, so this reads as YWJj.
    EXPECT_EQ(CSignatureCheck::DecodeBase64(" YW\nJj "), std::string("abc"));
}

}  // namespace
}  // namespace kivora::test
