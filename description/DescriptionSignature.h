// CDescriptionSignature: the signing rule of update descriptions. With a
// public key configured (UPDATEINFO/DESCRIPTIONKEY, else the build default)
// every description the check fetches - the update description, each
// sequence redirection and SelfUpdate.xml - must come with a detached Ed25519
// signature "<location>.sig" over its exact bytes, checked before it is
// decrypted or read, by as many distinct keys as the threshold
// (UPDATEINFO/DESCRIPTIONKEYTHRESHOLD) asks; its terms must hold (see
// CDescriptionTerms); every download action of a signed description must name
// its sha256; and a signed description older than the last one accepted for
// the application is refused (see CAcceptedVersions). Without a key nothing
// of this applies.
//
// Each refusal writes one log line "UPDATEFILE SIGNATURE ERROR: <reason>: <what>".
//
// Threads: the check-version task thread.
#pragma once

#include <string>

namespace kivora {

class CDescriptionSignature {
  public:
    static constexpr const char* kSignatureSuffix = ".sig";
    static constexpr const char* kLogPrefix = "UPDATEFILE SIGNATURE ERROR: ";

    // The key text in force: the setting `configured`
    // (UPDATEINFO/DESCRIPTIONKEY), else the build default.
    static std::string PublicKeys(const std::string& configured);
    // True when a key text is in force (usable or not: a key that does not
    // parse refuses everything rather than nothing).
    static bool IsRequired(const std::string& configured);
    // Checks the file at `path` against the signature file at
    // `signaturePath` (a missing file: no signature) with the keys in force;
    // `threshold` distinct keys must have signed it. Logs the reason and
    // returns false when it does not verify; `what` names the description
    // in the log line.
    static bool VerifyFile(const std::string& path, const std::string& signaturePath,
                           const std::string& what, const std::string& configured,
                           int threshold = 1);
    // Writes the refusal line for `reason`.
    static void LogRefusal(const std::string& reason, const std::string& what);
};

}  // namespace kivora
