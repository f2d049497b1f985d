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
    const std::string body = pem.substr(pem.find('\n') + 1);
    return body.substr(0, body.find("-----"));
}

TEST(SignatureCheckTest, EachFailureHasItsOwnResult) {
    CheckSigningKey vendor;
    CheckSigningKey other;
    const std::string data = "<UPDATEINFO>exact bytes</UPDATEINFO>";
    const std::string signature = vendor.Sign(data);
    std::string tampered = data;
    tampered[5] ^= 0x01;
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
    EXPECT_EQ(CSignatureCheck::UsableKeyCount(vendor.PublicBase64() + ";" + other.PublicPem()), 2);
    EXPECT_STRNE(CSignatureCheck::Reason(Result::kBad), CSignatureCheck::Reason(Result::kMissing));
}

TEST(SignatureCheckTest, Base64RoundTripsAndRefusesBrokenText) {
    for (const std::string& bytes : {std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\0\xff\x10\x80", 4)}) {
        EXPECT_EQ(CSignatureCheck::DecodeBase64(CSignatureCheck::EncodeBase64(bytes)), bytes);
    }
    EXPECT_FALSE(CSignatureCheck::DecodeBase64("abc"));
    EXPECT_FALSE(CSignatureCheck::DecodeBase64("a*c="));
    EXPECT_EQ(CSignatureCheck::DecodeBase64(" YW\nJj "), std::string("abc"));
}

}  // namespace
}  // namespace kivora::test
