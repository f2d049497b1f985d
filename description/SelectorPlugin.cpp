/*
 * Runs a plug-in that names the location of the update description, and holds the file signature
 * check that goes before it. SelectLocation verifies the file, and only on success has
 * CallSelectUpdate load it and convert its UTF-16 answer to UTF-8. A failed check, load or export
 * lookup is logged and ends as an empty location, so the caller cannot tell the reason from the
 * result.
 */
#include "description/SelectorPlugin.h"

#include <cstdio>
#include <optional>

#include "BuildConfig.h"
#include "core/Log.h"
#include "description/SignatureCheck.h"
#include "platform/File.h"
#include "platform/SharedLibrary.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// A location longer than this is no location; it also bounds the read of a
// text that a faulty plug-in forgot to terminate.
constexpr size_t kMaxLocation = 32768;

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

std::string CSelectorPlugin::PublicKey(const std::string& configured) {
    // The default stands in only for an empty setting; a configured key that cannot be parsed is
    // not replaced by it, and then nothing verifies.
    return configured.empty() ? std::string(build::kDefaultSelectorKey) : configured;
}

bool CSelectorPlugin::VerifySignature(const std::string& filePath, const std::string& signaturePath,
                                      const std::string& publicKey) {
    // An unreadable file ends the check here; an unreadable signature is passed on as nothing,
    // which Verify does not report as good.
    const std::optional<std::string> data = File::ReadWholeFile(filePath, File::kFollowLinks);
    return data &&
           CSignatureCheck::Verify(*data,
                                   File::ReadWholeFile(signaturePath, File::kFollowLinks,
                                                       CSignatureCheck::kMaxSignatureFileBytes),
                                   publicKey) == CSignatureCheck::Result::kGood;
}

std::string CSelectorPlugin::SelectLocation(const std::string& pluginPath,
                                            const std::string& signaturePath,
                                            const std::string& publicKey) {
    std::string location;
    if (!VerifySignature(pluginPath, signaturePath, publicKey)) {
        CLog::Instance().Write(
            "CCheckVersion: the update selector's signature does not verify, it is not loaded");
    } else if (std::optional<std::string> selected = CallSelectUpdate(pluginPath)) {
        location = *selected;
    }
    // Both files go whatever the outcome, so a second call needs fresh copies; the library is
    // already unloaded by now.
    std::remove(pluginPath.c_str());
    std::remove(signaturePath.c_str());
    return location;
}

}  // namespace kivora
