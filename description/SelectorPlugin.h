// CSelectorPlugin: the vendor's update-selector plug-in, and the detached
// signatures that every piece of downloaded code must carry before it runs.
//
// The plug-in is a shared library exporting
//   const char16_t* SelectUpdate(void);
// which returns a zero-terminated UTF-16 text: the location of the update
// description to use. The library owns the text; it is copied at once.
//
// Signatures are Ed25519 over the whole file, kept beside it as "<file>.sig"
// (64 raw bytes, or their base64 text). The public key is the setting
// UPDATEINFO/SELECTORKEY, or the build default when that is empty: a PEM
// public key (line breaks optional), or base64 of the 32 raw key bytes or of
// the DER SubjectPublicKeyInfo. Without a usable key nothing verifies.
//
// Threads: the calling task thread; the plug-in function runs on it.
#pragma once

#include <string>

namespace kivora {

class CSelectorPlugin {
  public:
    static constexpr const char* kExportName = "SelectUpdate";
    static constexpr const char* kSignatureSuffix = ".sig";

    // The key text in force: the setting `configured` (UPDATEINFO/SELECTORKEY),
    // else the build default.
    static std::string PublicKey(const std::string& configured);
    // True when `signaturePath` holds a valid Ed25519 signature of the bytes
    // of `filePath` under `publicKey`.
    static bool VerifySignature(const std::string& filePath, const std::string& signaturePath,
                                const std::string& publicKey);
    // Verifies the plug-in with its signature under `publicKey`, then loads
    // it, calls its export, unloads it and deletes both files. The location
    // it returned, or empty when the plug-in is missing, badly signed, does
    // not load or lacks the export (each logged).
    static std::string SelectLocation(const std::string& pluginPath,
                                      const std::string& signaturePath,
                                      const std::string& publicKey);
};

}  // namespace kivora
