// ProtectedData: secrets stored for the current user only, standing in for
// the per-user data-protection service.
//
// A protected text is kMarker followed by base64 of (12-byte nonce,
// AES-256-GCM cipher text, 16-byte tag). The 32-byte key lives in a key file
// private to the user (mode 0600, in a 0700 folder) under $XDG_CONFIG_HOME
// (else ~/.config), created on first use. A key file that is not a regular
// file of ours, or that others may read, is never used.
//
// Threads: any. Key creation is safe against a second process creating the
// key at the same moment (the first complete key file wins).
#pragma once

#include <optional>
#include <string>

namespace kivora {

class ProtectedData {
  public:
    static constexpr const char* kMarker = "kvprotected1:";

    static bool IsProtected(const std::string& text);
    // The protected text form, or nothing when no usable key exists.
    static std::optional<std::string> Protect(const std::string& plain);
    // The secret back; nothing when `text` is not in the protected form, was
    // changed, or was protected with another key.
    static std::optional<std::string> Unprotect(const std::string& text);
    // Where the key file is (or will be).
    static std::string KeyFilePath();
};

}  // namespace kivora
