#include "description/SelectorPlugin.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "BuildConfig.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "platform/File.h"
#include "platform/SharedLibrary.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr size_t kSignatureBytes = 64;
constexpr size_t kRawKeyBytes = 32;
// A location longer than this is no location; it also bounds the read of a
// text that a faulty plug-in forgot to terminate.
constexpr size_t kMaxLocation = 32768;

std::string WithoutSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> DecodeBase64(const std::string& text) {
    const std::string clean = WithoutSpace(text);
    if (clean.empty() || clean.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(clean.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(clean.data()),
                                       static_cast<int>(clean.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) {
        ++padding;
    }
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The key bytes of a PEM text (its body between the markers) or of base64.
std::optional<std::string> KeyBytes(const std::string& text) {
    const std::string begin = "-----BEGIN PUBLIC KEY-----";
    const std::string end = "-----END PUBLIC KEY-----";
    const size_t from = text.find(begin);
    if (from == std::string::npos) {
        return DecodeBase64(text);
    }
    const size_t to = text.find(end, from);
    if (to == std::string::npos) {
        return std::nullopt;
    }
    return DecodeBase64(text.substr(from + begin.size(), to - from - begin.size()));
}

KeyPtr ParseKey(const std::string& text) {
    KeyPtr none(nullptr, &EVP_PKEY_free);
    const std::optional<std::string> bytes = KeyBytes(text);
    if (!bytes) {
        return none;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    EVP_PKEY* key = nullptr;
    if (bytes->size() == kRawKeyBytes) {
        key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, data, bytes->size());
    } else {
        key = d2i_PUBKEY(nullptr, &data, static_cast<long>(bytes->size()));
    }
    KeyPtr parsed(key, &EVP_PKEY_free);
    if (!parsed || EVP_PKEY_get_id(parsed.get()) != EVP_PKEY_ED25519) {
        return none;
    }
    return parsed;
}

std::optional<std::string> SignatureBytes(const std::string& path) {
    std::optional<std::string> bytes = File::ReadWholeFile(path, File::kFollowLinks);
    if (!bytes || bytes->size() == kSignatureBytes) {
        return bytes;
    }
    bytes = DecodeBase64(*bytes);
    if (!bytes || bytes->size() != kSignatureBytes) {
        return std::nullopt;
    }
    return bytes;
}

// Loads the library, calls its export and copies the text it returns; the
// library is unloaded before this returns.
std::optional<std::string> CallSelectUpdate(const std::string& path) {
    const SharedLibrary::TextResult result =
        SharedLibrary::CallTextExport(path, CSelectorPlugin::kExportName, kMaxLocation);
    switch (result.status) {
        case SharedLibrary::TextResult::kNotLoaded:
            CLog::Instance().Write("CCheckVersion: the update selector does not load");
            return std::nullopt;
        case SharedLibrary::TextResult::kNoExport:
            CLog::Instance().Write("CCheckVersion: the update selector has no SelectUpdate");
            return std::nullopt;
        case SharedLibrary::TextResult::kCalled:
            break;
    }
    return TextCodec::Utf16ToUtf8(result.text);
}

}  // namespace

std::string CSelectorPlugin::PublicKey() {
    const std::string& configured = CSettings::Instance().SelectorKey();
    return configured.empty() ? std::string(build::kDefaultSelectorKey) : configured;
}

bool CSelectorPlugin::VerifySignature(const std::string& filePath, const std::string& signaturePath,
                                      const std::string& publicKey) {
    KeyPtr key = ParseKey(publicKey);
    const std::optional<std::string> signature = SignatureBytes(signaturePath);
    const std::optional<std::string> data = File::ReadWholeFile(filePath, File::kFollowLinks);
    if (!key || !signature || !data) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(data->data()),
                            data->size()) == 1;
}

std::string CSelectorPlugin::SelectLocation(const std::string& pluginPath,
                                            const std::string& signaturePath) {
    std::string location;
    if (!VerifySignature(pluginPath, signaturePath, PublicKey())) {
        CLog::Instance().Write(
            "CCheckVersion: the update selector's signature does not verify, it is not loaded");
    } else if (std::optional<std::string> selected = CallSelectUpdate(pluginPath)) {
        location = *selected;
    }
    std::remove(pluginPath.c_str());
    std::remove(signaturePath.c_str());
    return location;
}

}  // namespace kivora
