// CSignatureCheck: detached Ed25519 signatures over exact bytes, and the
// text forms of their keys. Works on bytes only (no files, no settings, no
// log), so the vendor's signing tool builds the same code.
//
// A key text is one public key or several separated by ";" (at most
// kMaxKeys are read; the rest are ignored). Each key is a PEM public key
// (line breaks optional), or base64 of the 32 raw key bytes or of the DER
// SubjectPublicKeyInfo. A signature file holds one or more signatures as
// their raw 64 bytes each, back to back, or as base64: one text for all of
// them (white space ignored) or one text per line. A threshold of N asks for
// N distinct keys: each signature counts for the first key it verifies
// with, and each key counts once, so one key's signature given twice is
// still one.
//
// Threads: any (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivora {

class CSignatureCheck {
  public:
    static constexpr size_t kSignatureBytes = 64;
    static constexpr size_t kRawKeyBytes = 32;
    // A signature file larger than this is no signature file.
    static constexpr uint64_t kMaxSignatureFileBytes = 4096;

    enum class Result {
        kGood,
        kMissing,      // no signature at all
        kIllFormed,    // neither 64 bytes nor their base64 (a truncated file)
        kBad,          // verifies under none of the keys
        kNoUsableKey,  // the key text holds no Ed25519 public key
        kNotEnough,    // some keys signed, fewer than the threshold
    };
    static constexpr int kMaxKeys = 5;

    struct Outcome {
        Result result = Result::kBad;
        int signers = 0;    // distinct keys whose signature verified
        int threshold = 1;  // how many were asked for
    };

    // Checks `data` against the signature file's bytes (nothing: missing)
    // under every usable key of `keyText`; good when one of them verifies.
    static Result Verify(std::string_view data, const std::optional<std::string>& signatureFile,
                         const std::string& keyText);
    // The same, good only when at least `threshold` distinct keys signed (a
    // threshold below 1 counts as 1). No key signing at all is a bad
    // signature; some, but too few, is kNotEnough.
    static Outcome VerifyThreshold(std::string_view data,
                                   const std::optional<std::string>& signatureFile,
                                   const std::string& keyText, int threshold);
    // The signature bytes of a signature file (64 per signature); nothing
    // when ill-formed.
    static std::optional<std::string> SignatureBytes(std::string_view fileBytes);
    // How many keys of `keyText` are usable Ed25519 public keys.
    static int UsableKeyCount(const std::string& keyText);
    // The short text a log line gives for a result.
    static const char* Reason(Result result);
    // The same for an outcome: "not enough signatures (K of N)" when too few.
    static std::string Reason(const Outcome& outcome);

    // Base64 without line breaks; Decode ignores white space and refuses
    // text that is not whole groups of four.
    static std::string EncodeBase64(std::string_view bytes);
    static std::optional<std::string> DecodeBase64(std::string_view text);
};

}  // namespace kivora
