// A file-backed stand-in for the system registry.
//
// Each root key ("HKEY_CURRENT_USER", ...) is one text file in the store
// folder: $KIVORA_REGISTRY_DIR when set, otherwise
// $XDG_DATA_HOME/kivora/registry (or ~/.local/share/kivora/registry).
// Key paths use "\" between their parts; key and value names compare without
// regard to case, as the registry does, and keep the case they were created
// with.
//
// Every call reads the file under a shared lock and every change rewrites it
// under an exclusive lock (flock on "<root>.lock"), through a temporary file
// and a rename, so concurrent writers never lose each other's changes and a
// crash never leaves half a file.
//
// Threads: any; each call is independent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivora {

enum class RegType : uint32_t {
    String = 1,  // REG_SZ: UTF-8 text
    Binary = 3,  // REG_BINARY: raw bytes
    Dword = 4,   // REG_DWORD: four bytes, little-endian
};

struct RegValue {
    RegType type = RegType::String;
    std::string data;  // text for String, raw bytes otherwise

    static RegValue FromString(std::string text) { return {RegType::String, std::move(text)}; }
    static RegValue FromDword(uint32_t number);
    static RegValue FromBinary(std::string bytes) { return {RegType::Binary, std::move(bytes)}; }
    // The number of a Dword value (0 when the data is not four bytes).
    uint32_t AsDword() const;
    bool operator==(const RegValue&) const = default;
};

class RegistryStore {
  public:
    // `root` is one of the five root names in upper case.
    explicit RegistryStore(std::string root);

    static std::string Folder();
    static bool IsRootName(const std::string& upperName);

    bool KeyExists(const std::string& subKey) const;
    // Creates the key and its missing parents; true when it exists afterwards.
    bool CreateKey(const std::string& subKey) const;
    // Removes the key with its values and sub-keys.
    bool DeleteKey(const std::string& subKey) const;

    std::optional<RegValue> GetValue(const std::string& subKey, const std::string& name) const;
    // The key must exist. False when the store cannot be written.
    bool SetValue(const std::string& subKey, const std::string& name, const RegValue& value) const;
    bool DeleteValue(const std::string& subKey, const std::string& name) const;

  private:
    std::string FilePath() const;
    std::string LockPath() const;

    std::string root_;
};

}  // namespace kivora
