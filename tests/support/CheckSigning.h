// Helpers for the check-version tests: an Ed25519 key pair that signs files
// the way a vendor signs downloaded code, and an update-selector plug-in
// built from C source at test time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace kivora::test {

class CheckSigningKey {
  public:
    CheckSigningKey();
    ~CheckSigningKey();
    CheckSigningKey(const CheckSigningKey&) = delete;
    CheckSigningKey& operator=(const CheckSigningKey&) = delete;

    // The public key as a PEM text and as base64 of its 32 raw bytes.
    std::string PublicPem() const;
    std::string PublicBase64() const;
    // The 64-byte signature of `bytes`.
    std::string Sign(const std::string& bytes) const;
    // Writes "<file>.sig" beside `file` with the signature of its bytes.
    void SignFile(const std::filesystem::path& file) const;

  private:
    EVP_PKEY* key_ = nullptr;
};

std::string CheckBase64(const std::string& bytes);

// Builds a plug-in whose SelectUpdate returns `location`; when `marker` is
// not empty, loading the library creates that file. Empty when no C
// compiler is available.
std::string CheckBuildSelector(const std::filesystem::path& folder, const std::string& name,
                               const std::string& location, const std::string& marker = {},
                               bool withExport = true);

}  // namespace kivora::test
