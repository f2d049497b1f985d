/*
 * Decides whether descriptions need a signature and checks a description file against its
 * signature file. The key text is chosen in one place, so the question whether a signature is
 * required and the check itself cannot use different keys. VerifyFile reads both files with a size
 * bound, leaves the cryptography to CSignatureCheck and logs each refusal.
 */
#include "description/DescriptionSignature.h"

#include <optional>

#include "BuildConfig.h"
#include "core/Log.h"
#include "description/SignatureCheck.h"
#include "description/UpdateFile.h"
#include "platform/File.h"

namespace kivora {

std::string CDescriptionSignature::PublicKeys(const std::string& configured) {
    // Emptying the setting brings back the build's key, so it does not switch the requirement off
    // where the build has one.
    return configured.empty() ? std::string(build::kDefaultDescriptionSigningKey) : configured;
}

bool CDescriptionSignature::IsRequired(const std::string& configured) {
    return !PublicKeys(configured).empty();
}

bool CDescriptionSignature::VerifyFile(const std::string& path, const std::string& signaturePath,
                                       const std::string& what, const std::string& configured,
                                       int threshold) {
    // The description is read once, with the same bound as the parser's, so
    // the bytes checked are the bytes the parser gets.
    const std::optional<std::string> data =
        File::ReadWholeFile(path, 0, CUpdateFile::kMaxDescriptionBytes);
    if (!data) {
        LogRefusal("unreadable or too large description", what);
        return false;
    }
    std::optional<std::string> signature =
        File::ReadWholeFile(signaturePath, 0, CSignatureCheck::kMaxSignatureFileBytes);
    // An empty signature is passed instead of none, which lets the check tell a file that is there
    // from a missing one.
    if (!signature && File::Stat(signaturePath)) {
        signature = std::string();  // there, but too large to be a signature
    }
    const CSignatureCheck::Outcome outcome =
        CSignatureCheck::VerifyThreshold(*data, signature, PublicKeys(configured), threshold);
    if (outcome.result == CSignatureCheck::Result::kGood) {
        return true;
    }
    LogRefusal(CSignatureCheck::Reason(outcome), what);
    return false;
}

void CDescriptionSignature::LogRefusal(const std::string& reason, const std::string& what) {
    CLog::Instance().Write(kLogPrefix + reason + ": " + what);
}

}  // namespace kivora
