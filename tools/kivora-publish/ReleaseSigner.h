// ReleaseSigner: the vendor's Ed25519 private keys (kivora-sign keys, PEM)
// and the signature file they make together: one 64-byte signature per key,
// in the order the keys were given, so an updater that holds any one of the
// public keys accepts the description (the updater reads each 64 bytes as
// one signature). Ed25519 signatures are deterministic: the same bytes and
// keys give the same file.
//
// Threads: one object is used by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace kivora::publish {

class ReleaseSigner {
  public:
    ReleaseSigner();
    ~ReleaseSigner();
    ReleaseSigner(ReleaseSigner&&) noexcept;
    ReleaseSigner& operator=(ReleaseSigner&&) noexcept;

    // Loads the private key in `path`; false, with `error` set, when the
    // file holds no Ed25519 private key.
    bool AddKey(const std::string& path, std::string& error);
    bool Empty() const { return keys_.empty(); }
    // The signature file of `bytes`; nothing when a key fails to sign.
    std::optional<std::string> Sign(const std::string& bytes) const;

  private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    std::vector<std::unique_ptr<EVP_PKEY, KeyFree>> keys_;
};

}  // namespace kivora::publish
