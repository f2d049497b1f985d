/*
 * Parses registry paths and value texts, and reads and writes values of one open key. The object
 * holds no store handle, only the root, the sub-key and a flag; each operation makes a
 * RegistryStore for the root. OpenKey or CreateKey must succeed before values can be used,
 * otherwise reads come back empty and writes and deletions return false.
 */
#include "install/Registry.h"

#include <cctype>

#include "platform/TextCodec.h"

namespace kivora {

std::optional<std::string> CRegistry::MapRootName(const std::string& name) {
    std::string upper = TextCodec::ToUpper(name);
    if (!RegistryStore::IsRootName(upper)) {
        return std::nullopt;
    }
    return upper;
}

std::optional<RegistryPath> CRegistry::SplitKey(const std::string& key) {
    size_t first = key.find('\\');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    size_t last = key.rfind('\\');
    auto root = MapRootName(key.substr(0, first));
    if (!root) {
        return std::nullopt;
    }
    RegistryPath path;
    path.root = *root;
    // "HKEY_LOCAL_MACHINE\Software\App\Name" has its first "\" at 18 and its last at 31, so the 12
    // characters from 19 give "Software\App". With a single "\" the length would wrap to npos and
    // take the value name as the sub-key, hence the separate case.
    path.subKey = first == last ? std::string() : key.substr(first + 1, last - first - 1);
    path.valueName = key.substr(last + 1);
    return path;
}

// Separators may stand only between whole pairs: "01,ab" and "01ab" both give two bytes, while
// "1,2" is refused at the comma and "01a" at the end. An empty text gives zero bytes, which is not
// a refusal.
std::optional<std::string> CRegistry::ParseBinary(const std::string& text) {
    std::string bytes;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
            if (digits.size() == 2) {
                bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
                digits.clear();
            }
        } else if (c == ',' || c == ' ' || c == ':' || c == '\t') {
            if (!digits.empty()) {
                return std::nullopt;  // a lone digit between separators
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits.empty()) {
        return std::nullopt;
    }
    return bytes;
}

uint32_t CRegistry::ParseDword(const std::string& text) {
    uint64_t number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit number can't overflow however long the text is.
        // "4294967296" gives 0xFFFFFFFF, and "12ab" stops at the "a" with 12.
        if (number > 0xFFFFFFFFull) {
            return 0xFFFFFFFFu;
        }
    }
    return static_cast<uint32_t>(number);
}

bool CRegistry::OpenKey(const std::string& root, const std::string& subKey) {
    // Closing first means that a failed open leaves no key open, rather than the previous one
    // still taking writes.
    CloseKey();
    if (!RegistryStore(root).KeyExists(subKey)) {
        return false;
    }
    root_ = root;
    subKey_ = subKey;
    open_ = true;
    return true;
}

bool CRegistry::CreateKey(const std::string& root, const std::string& subKey) {
    CloseKey();
    if (!RegistryStore(root).CreateKey(subKey)) {
        return false;
    }
    root_ = root;
    subKey_ = subKey;
    open_ = true;
    return true;
}

bool CRegistry::DeleteKey(const std::string& root, const std::string& subKey) {
    CloseKey();
    return RegistryStore(root).DeleteKey(subKey);
}

std::string CRegistry::FirstMissingKey(const std::string& root, const std::string& subKey) {
    const RegistryStore store(root);
    for (size_t end = 0; end != std::string::npos;) {
        // Each turn extends the key by one part: "Software\New\Sub" is tried as "Software",
        // "Software\New", then whole once find returns npos. An empty sub-key is skipped and gives
        // an empty result.
        end = subKey.find('\\', end + 1);
        const std::string key = subKey.substr(0, end);
        if (!key.empty() && !store.KeyExists(key)) {
            return key;
        }
    }
    return {};
}

void CRegistry::CloseKey() {
    open_ = false;
}

bool CRegistry::WriteValue(const std::string& name, const RegValue& value) {
    return open_ && RegistryStore(root_).SetValue(subKey_, name, value);
}

bool CRegistry::WriteString(const std::string& name, const std::string& text) {
    return WriteValue(name, RegValue::FromString(text));
}

bool CRegistry::WriteDword(const std::string& name, uint32_t number) {
    return WriteValue(name, RegValue::FromDword(number));
}

bool CRegistry::WriteBinary(const std::string& name, const std::string& bytes) {
    return WriteValue(name, RegValue::FromBinary(bytes));
}

std::optional<RegValue> CRegistry::ReadValue(const std::string& name) {
    if (!open_) {
        return std::nullopt;
    }
    return RegistryStore(root_).GetValue(subKey_, name);
}

bool CRegistry::ReadString(const std::string& name, std::string& text) {
    std::optional<RegValue> value = ReadValue(name);
    if (!value || value->type != RegType::String) {
        return false;
    }
    text = value->data;
    return true;
}

bool CRegistry::DeleteValue(const std::string& name) {
    return open_ && RegistryStore(root_).DeleteValue(subKey_, name);
}

}  // namespace kivora
