// CRegistry: one open registry key and its values, over the registry store.
//
// Registry paths ("ROOT\sub\key\value name") are split at the first and the
// last "\": root name, sub-key, value name. A path with a single "\" names a
// value directly under the root key (empty sub-key). The five root names are
// accepted in any case; any other root, or a path without "\", is refused,
// so nothing is ever written under a root that was not asked for.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/RegistryStore.h"

namespace kivora {

struct RegistryPath {
    std::string root;  // canonical upper-case root name
    std::string subKey;
    std::string valueName;
};

class CRegistry {
  public:
    // Empty when the root name is unknown or the text has no "\".
    static std::optional<RegistryPath> SplitKey(const std::string& key);
    // The canonical root for a root name in any case, or empty.
    static std::optional<std::string> MapRootName(const std::string& name);
    // Bytes of a binary VALUE text: hexadecimal pairs, optionally separated
    // by commas, spaces or colons ("01,ab,FF" as in .reg files, or "01abff").
    static std::optional<std::string> ParseBinary(const std::string& text);
    // The number at the front of a text as a decimal integer, 0 without digits.
    static uint32_t ParseDword(const std::string& text);

    bool OpenKey(const std::string& root, const std::string& subKey);
    bool CreateKey(const std::string& root, const std::string& subKey);
    // Removes the key with its values and sub-keys (closing an open key).
    bool DeleteKey(const std::string& root, const std::string& subKey);
    // The first key on the way from `root` down to `subKey` that does not
    // exist ("Software\New" for "Software\New\Sub" when only Software
    // exists); empty when the whole key exists.
    static std::string FirstMissingKey(const std::string& root, const std::string& subKey);
    void CloseKey();
    bool IsOpen() const { return open_; }

    bool WriteString(const std::string& name, const std::string& text);
    bool WriteDword(const std::string& name, uint32_t number);
    bool WriteBinary(const std::string& name, const std::string& bytes);
    bool WriteValue(const std::string& name, const RegValue& value);
    // A string value's text; false for a missing value or another type.
    bool ReadString(const std::string& name, std::string& text);
    // A value of any type, or empty when it does not exist.
    std::optional<RegValue> ReadValue(const std::string& name);
    bool DeleteValue(const std::string& name);

  private:
    std::string root_ = "HKEY_LOCAL_MACHINE";
    std::string subKey_;
    bool open_ = false;
};

}  // namespace kivora
