/*
 * Verifies detached Ed25519 signatures against a set of public keys. VerifyThreshold carries the
 * path: ParseKeys turns the key text into keys, SignatureBytes turns the signature file into one
 * string of 64-byte blocks, and CountSigners tries each block against the keys. Verify is the same
 * with a threshold of one. Damaged input comes back as an empty optional or a dropped key, which
 * VerifyThreshold turns into a result.
 */
#include "description/SignatureCheck.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/CryptoLibrary.h"

namespace kivora {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&::EVP_PKEY_free)>;

// The cast to unsigned char is needed because isspace is undefined for negative values, which a
// plain char above 0x7F can be.
std::string WithoutSpace(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

// The key bytes of a PEM text (its body between the markers) or of base64.
std::optional<std::string> KeyBytes(const std::string& text) {
    const std::string begin = "-----BEGIN PUBLIC KEY-----";
    const std::string end = "-----END PUBLIC KEY-----";
    const size_t from = text.find(begin);
    if (from == std::string::npos) {
        return CSignatureCheck::DecodeBase64(text);
    }
    const size_t to = text.find(end, from);
    if (to == std::string::npos) {
        // An opening marker without its closing one gives no key; the text is not tried as plain
        // base64.
        return std::nullopt;
    }
    return CSignatureCheck::DecodeBase64(
        std::string_view(text).substr(from + begin.size(), to - from - begin.size()));
}

// Exactly 32 bytes are taken as a raw key, any other length as DER. The pointer carries the
// library's own free function as its deleter, so an empty result needs it too, and the
// CryptoLibrary must stay usable while the keys live.
KeyPtr ParseKey(const CryptoLibrary& crypto, const std::string& text) {
    KeyPtr none(nullptr, crypto.EVP_PKEY_free);
    const std::optional<std::string> bytes = KeyBytes(text);
    if (!bytes) {
        return none;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    EVP_PKEY* key = nullptr;
    if (bytes->size() == CSignatureCheck::kRawKeyBytes) {
        key = crypto.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, data, bytes->size());
    } else {
        key = crypto.d2i_PUBKEY(nullptr, &data, static_cast<long>(bytes->size()));
    }
    KeyPtr parsed(key, crypto.EVP_PKEY_free);
    // DER can hold a key of another kind, such as RSA, so the type is checked after parsing; a
    // refused key is freed by its pointer.
    if (!parsed || crypto.EVP_PKEY_get_id(parsed.get()) != EVP_PKEY_ED25519) {
        return none;
    }
    return parsed;
}

// Splits at semicolons and drops entries that do not parse. Dropped entries still use up one of
// the kMaxKeys reads, so with five broken entries in front a good sixth is never reached. The loop
// ends after the last entry because start then becomes size + 1.
std::vector<KeyPtr> ParseKeys(const CryptoLibrary& crypto, const std::string& keyText) {
    std::vector<KeyPtr> keys;
    size_t start = 0;
    int read = 0;
    // The bound keeps the work of one check small whatever the settings hold.
    while (start <= keyText.size() && read++ < CSignatureCheck::kMaxKeys) {
        const size_t semicolon = keyText.find(';', start);
        const size_t stop = semicolon == std::string::npos ? keyText.size() : semicolon;
        if (KeyPtr key = ParseKey(crypto, keyText.substr(start, stop - start))) {
            keys.push_back(std::move(key));
        }
        start = stop + 1;
    }
    return keys;
}

// Both OpenSSL calls must return exactly 1: a mismatch gives 0 and an error may be negative, which
// would count as true if tested as a plain condition.
bool VerifyOne(const CryptoLibrary& crypto, EVP_PKEY* key, std::string_view data,
               const std::string& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> ctx(crypto.EVP_MD_CTX_new(),
                                                                  crypto.EVP_MD_CTX_free);
    // Ed25519 hashes the message itself: no digest is named.
    return ctx && crypto.EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
           crypto.EVP_DigestVerify(
               ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
               data.size()) == 1;
}

// The signatures of a file written as base64 lines, one signature each;
// nothing when any line is not one (a damaged line is not skipped over).
std::optional<std::string> SignatureLines(std::string_view fileBytes) {
    std::string signatures;
    size_t start = 0;
    while (start < fileBytes.size()) {
        size_t stop = fileBytes.find('\n', start);
        stop = stop == std::string_view::npos ? fileBytes.size() : stop;
        const std::string line = WithoutSpace(fileBytes.substr(start, stop - start));
        start = stop + 1;
        if (line.empty()) {
            continue;
        }
        std::optional<std::string> decoded = CSignatureCheck::DecodeBase64(line);
        if (!decoded || decoded->size() != CSignatureCheck::kSignatureBytes) {
            return std::nullopt;
        }
        signatures += *decoded;
    }
    if (signatures.empty()) {
        return std::nullopt;
    }
    return signatures;
}

// How many distinct keys one of the signatures verifies with.
int CountSigners(const CryptoLibrary& crypto, const std::vector<KeyPtr>& keys,
                 std::string_view data, const std::string& signatures) {
    // One flag per key, so a key that several signatures verify with is counted once.
    std::vector<bool> signedBy(keys.size(), false);
    for (size_t at = 0; at < signatures.size(); at += CSignatureCheck::kSignatureBytes) {
        const std::string one = signatures.substr(at, CSignatureCheck::kSignatureBytes);
        for (size_t k = 0; k < keys.size(); ++k) {
            if (VerifyOne(crypto, keys[k].get(), data, one)) {
                signedBy[k] = true;
                // A signature stops at its first matching key, so the same key listed twice cannot
                // make one signature count as two signers.
                break;
            }
        }
    }
    return static_cast<int>(std::count(signedBy.begin(), signedBy.end(), true));
}

}  // namespace

CSignatureCheck::Result CSignatureCheck::Verify(std::string_view data,
                                                const std::optional<std::string>& signatureFile,
                                                const std::string& keyText) {
    return VerifyThreshold(data, signatureFile, keyText, 1).result;
}

CSignatureCheck::Outcome CSignatureCheck::VerifyThreshold(
    std::string_view data, const std::optional<std::string>& signatureFile,
    const std::string& keyText, int threshold) {
    Outcome outcome;
    // A threshold of 0 would make zero signers enough, since the test below is signers >=
    // threshold; the lower bound of 1 rules that out.
    outcome.threshold = std::max(threshold, 1);
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    const std::vector<KeyPtr> keys = crypto ? ParseKeys(*crypto, keyText) : std::vector<KeyPtr>();
    // Checked before the signature, so without a usable key the result is kNoUsableKey even when
    // the signature file is missing too. This also guards the use of crypto below, because a null
    // library leaves the list empty.
    if (keys.empty()) {
        outcome.result = Result::kNoUsableKey;
        return outcome;
    }
    if (!signatureFile) {
        outcome.result = Result::kMissing;
        return outcome;
    }
    const std::optional<std::string> signatures = SignatureBytes(*signatureFile);
    if (!signatures) {
        outcome.result = Result::kIllFormed;
        return outcome;
    }
    outcome.signers = CountSigners(*crypto, keys, data, *signatures);
    if (outcome.signers >= outcome.threshold) {
        outcome.result = Result::kGood;
    } else {
        outcome.result = outcome.signers == 0 ? Result::kBad : Result::kNotEnough;
    }
    return outcome;
}

std::optional<std::string> CSignatureCheck::SignatureBytes(std::string_view fileBytes) {
    const auto whole = [](size_t size) { return size != 0 && size % kSignatureBytes == 0; };
    // A text that reads both ways is tried both ways: raw signatures of
    // such a size and their base64 cannot be told apart by the size alone.
    std::string signatures;
    // Three signatures in one base64 text show the overlap: 192 bytes become 256 characters, a
    // multiple of 64. The result is then 256 raw plus 192 decoded bytes, seven candidates; the
    // four made of text verify under no key and leave the count as it is.
    if (whole(fileBytes.size()) && fileBytes.size() <= kMaxSignatureFileBytes) {
        signatures = std::string(fileBytes);
    }
    // 64 characters of base64 would decode to at most 48 bytes, less than one signature, so a file
    // of that size is read as raw only.
    if (fileBytes.size() != kSignatureBytes) {
        std::optional<std::string> decoded = DecodeBase64(fileBytes);
        // Two signatures encoded line by line give 176 characters, hence 132 bytes less two for
        // padding; 130 is no multiple of 64, so the text is read again by lines.
        if (!decoded || !whole(decoded->size())) {
            // Separately encoded signatures carry padding inside the text.
            decoded = SignatureLines(fileBytes);
        }
        if (decoded && whole(decoded->size())) {
            signatures += *decoded;
        }
    }
    if (signatures.empty()) {
        return std::nullopt;
    }
    return signatures;
}

int CSignatureCheck::UsableKeyCount(const std::string& keyText) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    return crypto ? static_cast<int>(ParseKeys(*crypto, keyText).size()) : 0;
}

const char* CSignatureCheck::Reason(Result result) {
    switch (result) {
        case Result::kGood:
            return "good signature";
        case Result::kMissing:
            return "missing signature";
        case Result::kIllFormed:
            return "truncated or ill-formed signature";
        case Result::kBad:
            return "bad signature";
        case Result::kNoUsableKey:
            return "no usable key";
        case Result::kNotEnough:
            return "not enough signatures";
    }
    return "bad signature";
}

std::string CSignatureCheck::Reason(const Outcome& outcome) {
    if (outcome.result != Result::kNotEnough) {
        return Reason(outcome.result);
    }
    return std::string(Reason(outcome.result)) + " (" + std::to_string(outcome.signers) + " of " +
           std::to_string(outcome.threshold) + ")";
}

std::string CSignatureCheck::EncodeBase64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the terminating zero that
    // EVP_EncodeBlock writes: 64 bytes need 4 * 22 + 1 = 89, and the resize below leaves 88.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return {};
    }
    const int length = crypto->EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

std::optional<std::string> CSignatureCheck::DecodeBase64(std::string_view text) {
    const std::string clean = WithoutSpace(text);
    if (clean.empty() || clean.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(clean.size() / 4 * 3, '\0');
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return std::nullopt;
    }
    const int length = crypto->EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                               reinterpret_cast<const unsigned char*>(clean.data()),
                                               static_cast<int>(clean.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    for (size_t i = clean.size(); i > 0 && clean[i - 1] == '=' && padding < 2; --i) {
        ++padding;
    }
    // For "QUI=" the length is three and one '=' was counted, which leaves the two bytes "AB".
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

}  // namespace kivora
