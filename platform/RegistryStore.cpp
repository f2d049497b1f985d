/*
 * Keeps a registry-like tree of keys and typed values in one text file per root. Each operation
 * checks the root name, makes sure the folder exists, takes a file lock and loads the whole file
 * into a Hive. Readers share the lock; changes go through ChangeHive, which holds it exclusively
 * from load to save and writes only when the edit reports a change. No hive is kept between calls,
 * so separate objects and processes see each other's saved changes.
 */
#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

struct StoredValue {
    std::string name;
    RegValue value;
};

// Names and paths keep the case they were stored with; lookups compare lowercased copies.
struct StoredKey {
    std::string path;  // normalised, "" is the root itself
    std::vector<StoredValue> values;
};

using Hive = std::vector<StoredKey>;

std::string Lower(const std::string& text) {
    return TextCodec::ToLower(text);
}

// Drops empty parts so "\A\\B\" and "A\B" name the same key.
std::string NormaliseKey(const std::string& subKey) {
    std::string out;
    std::string part;
    // Adds the collected part, with a backslash in front only when something precedes it. It runs
    // once more after the loop because the last part may have no backslash behind it.
    auto flush = [&] {
        if (!part.empty()) {
            out += out.empty() ? part : "\\" + part;
            part.clear();
        }
    };
    for (char c : subKey) {
        if (c == '\\') {
            flush();
        } else {
            part += c;
        }
    }
    flush();
    return out;
}

// Tabs separate fields and line ends separate records, so neither may appear raw in a name or
// text. The percent sign is escaped as well, so that Unescape can restore the original: "50%"
// becomes "50%25", and a tab becomes "%09".
std::string Escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            // Three characters and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two characters after it is kept as it stands. In "a%09b" the
        // digits "09" become a tab, and i moves past them to "b".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The pointer leads into the vector, so adding or erasing keys may invalidate it.
StoredKey* FindKey(Hive& hive, const std::string& path) {
    const std::string wanted = Lower(path);
    for (StoredKey& key : hive) {
        if (Lower(key.path) == wanted) {
            return &key;
        }
    }
    return nullptr;
}

StoredValue* FindValue(StoredKey& key, const std::string& name) {
    const std::string wanted = Lower(name);
    for (StoredValue& value : key.values) {
        if (Lower(value.name) == wanted) {
            return &value;
        }
    }
    return nullptr;
}

Hive Parse(std::istream& in) {
    // The root key is there from the start, so lookups of "" succeed and values before the first
    // header have a place to go.
    Hive hive{StoredKey{}};
    StoredKey* current = &hive.front();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            std::string path = NormaliseKey(Unescape(line.substr(1, line.size() - 2)));
            // A repeated header continues the earlier key. When a key is added, the vector may
            // move its elements, so current is taken from the new element and not kept from
            // before.
            current = FindKey(hive, path);
            if (!current) {
                current = &hive.emplace_back(StoredKey{path, {}});
            }
            continue;
        }
        std::istringstream fields(line);
        std::string type, name, data;
        std::getline(fields, type, '\t');
        std::getline(fields, name, '\t');
        // The data field runs to the end of the line and stays empty when it is missing.
        std::getline(fields, data);
        RegValue value;
        if (type == "string") {
            value = RegValue::FromString(Unescape(data));
        } else if (type == "dword") {
            value =
                RegValue::FromDword(static_cast<uint32_t>(std::strtoul(data.c_str(), nullptr, 10)));
        } else if (type == "binary") {
            // Data that is not valid hex gives an empty binary value; the value itself stays.
            value = RegValue::FromBinary(TextCodec::FromHex(data).value_or(std::string()));
        } else {
            // A line of another type is not loaded, so the next save leaves it out.
            continue;
        }
        current->values.push_back({Unescape(name), std::move(value)});
    }
    return hive;
}

// The counterpart of Parse: a format change must be made in both. The first line starts with ";"
// and is skipped on loading; the root's header is "[]". A number 258 named Size is written as
// "dword", "Size" and "258" with tabs between.
std::string Serialise(const Hive& hive, const std::string& root) {
    std::string out = "; Kivora registry store: " + root + "\n";
    for (const StoredKey& key : hive) {
        out += "[" + Escape(key.path) + "]\n";
        for (const StoredValue& v : key.values) {
            switch (v.value.type) {
                case RegType::String:
                    out += "string\t" + Escape(v.name) + "\t" + Escape(v.value.data);
                    break;
                case RegType::Dword:
                    out += "dword\t" + Escape(v.name) + "\t" + std::to_string(v.value.AsDword());
                    break;
                case RegType::Binary:
                    out += "binary\t" + Escape(v.name) + "\t" + TextCodec::ToHex(v.value.data);
                    break;
            }
            out += "\n";
        }
    }
    return out;
}

// Holds an flock on the store's lock file for one operation.
class StoreLock {
  public:
    // Waits until the lock is granted. flock belongs to the opened descriptor, so two StoreLock
    // objects exclude each other even within one process. On failure the descriptor is -1, and
    // callers must ask Held.
    StoreLock(const std::string& path, bool exclusive) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    // A copy would close the same descriptor a second time.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The chmod also narrows a folder that already existed. Success is judged by the folder being
// there at the end, not by having created it.
bool EnsureFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return std::filesystem::is_directory(folder, ec);
}

Hive Load(const std::string& path) {
    const std::optional<std::string> bytes = File::ReadWholeFile(path, File::kFollowLinks);
    if (!bytes) {
        // With nothing to read, the hive holds just the root key, so the first change to a new
        // store works like any other.
        return Hive{StoredKey{}};
    }
    std::istringstream in(*bytes);
    return Parse(in);
}

bool Save(const std::string& path, const std::string& text) {
    return File::ReplaceAtomically(path, text, 0600);
}

// One change of a hive under the exclusive lock: load, edit, and save when
// the edit changed something.
enum class Edit { kFailed, kUnchanged, kChanged };

// The edit function works on the loaded hive and must report what it did: kFailed drops its
// changes, kUnchanged succeeds without writing. The lock object lives until the function returns,
// so it still covers Save, and no other writer can come between load and save.
template <class EditFunction>
bool ChangeHive(const std::string& root, const std::string& file, const std::string& lockPath,
                EditFunction edit) {
    if (!RegistryStore::IsRootName(root) || !EnsureFolder(RegistryStore::Folder())) {
        return false;
    }
    StoreLock lock(lockPath, true);
    if (!lock.Held()) {
        return false;
    }
    Hive hive = Load(file);
    switch (edit(hive)) {
        case Edit::kFailed:
            return false;
        case Edit::kUnchanged:
            return true;
        case Edit::kChanged:
            break;
    }
    return Save(file, Serialise(hive, root));
}

}  // namespace

// Stores the number as four bytes, lowest first: 258 is 0x0102 and becomes 02 01 00 00.
RegValue RegValue::FromDword(uint32_t number) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((number >> (8 * i)) & 0xff);
    }
    return {RegType::Dword, bytes};
}

// Rebuilds the number from the highest byte down: 02 01 00 00 gives 0, 0, 1, then 1 * 256 + 2 =
// 258. The unsigned cast keeps bytes above 127 from turning negative. Data of any other length
// yields 0.
uint32_t RegValue::AsDword() const {
    if (data.size() != 4) {
        return 0;
    }
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) {
        number = (number << 8) | static_cast<unsigned char>(data[i]);
    }
    return number;
}

RegistryStore::RegistryStore(std::string root) : root_(std::move(root)) {}

// KIVORA_REGISTRY_DIR wins, then XDG_DATA_HOME, then HOME, with /tmp as the last resort. The
// result ends in a slash because callers append the file name directly; the folder is not created
// here.
std::string RegistryStore::Folder() {
    const char* override = std::getenv("KIVORA_REGISTRY_DIR");
    std::string folder;
    if (override && *override) {
        folder = override;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data && *data) {
            folder = std::string(data) + "/kivora/registry";
        } else {
            folder = std::string(home && *home ? home : "/tmp") + "/.local/share/kivora/registry";
        }
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// The root becomes part of a file name, so only these exact upper-case names are let through,
// before any file is opened.
bool RegistryStore::IsRootName(const std::string& upperName) {
    return upperName == "HKEY_CLASSES_ROOT" || upperName == "HKEY_CURRENT_USER" ||
           upperName == "HKEY_LOCAL_MACHINE" || upperName == "HKEY_USERS" ||
           upperName == "HKEY_CURRENT_CONFIG";
}

std::string RegistryStore::FilePath() const {
    return Folder() + root_ + ".reg";
}

std::string RegistryStore::LockPath() const {
    return Folder() + root_ + ".lock";
}

bool RegistryStore::KeyExists(const std::string& subKey) const {
    if (!IsRootName(root_) || !EnsureFolder(Folder())) {
        return false;
    }
    StoreLock lock(LockPath(), false);
    Hive hive = Load(FilePath());
    // False also covers a failure to get the lock, not just a key that is absent.
    return lock.Held() && FindKey(hive, NormaliseKey(subKey)) != nullptr;
}

bool RegistryStore::CreateKey(const std::string& subKey) const {
    const std::string path = NormaliseKey(subKey);
    return ChangeHive(root_, FilePath(), LockPath(), [&](Hive& hive) {
        if (FindKey(hive, path)) {
            return Edit::kUnchanged;
        }
        // Parents first, so the file lists a tree from the top down.
        size_t pos = 0;
        // For "A\B" the first pass finds the backslash at 1 and adds "A"; the second finds none,
        // so the prefix is the whole path and the loop ends. Parents that exist already are left
        // alone.
        while (pos != std::string::npos) {
            pos = path.find('\\', pos + 1);
            std::string prefix = path.substr(0, pos);
            if (!FindKey(hive, prefix)) {
                hive.push_back(StoredKey{prefix, {}});
            }
        }
        return Edit::kChanged;
    });
}

bool RegistryStore::DeleteKey(const std::string& subKey) const {
    const std::string path = Lower(NormaliseKey(subKey));
    return ChangeHive(root_, FilePath(), LockPath(), [&](Hive& hive) {
        // An empty path means the root itself, which cannot be deleted.
        if (path.empty()) {
            return Edit::kFailed;
        }
        std::erase_if(hive, [&](const StoredKey& key) {
            std::string p = Lower(key.path);
            // The added backslash limits the match to subkeys: deleting "A" removes "A\B" but
            // leaves "AB". An absent key still counts as a change, so the file is written again.
            return p == path || p.rfind(path + "\\", 0) == 0;
        });
        return Edit::kChanged;
    });
}

// Returns a copy that outlives the hive and the lock. An unknown root, a failed lock, a missing
// key and a missing value all look the same to the caller.
std::optional<RegValue> RegistryStore::GetValue(const std::string& subKey,
                                                const std::string& name) const {
    if (!IsRootName(root_) || !EnsureFolder(Folder())) {
        return std::nullopt;
    }
    StoreLock lock(LockPath(), false);
    if (!lock.Held()) {
        return std::nullopt;
    }
    Hive hive = Load(FilePath());
    StoredKey* key = FindKey(hive, NormaliseKey(subKey));
    StoredValue* value = key ? FindValue(*key, name) : nullptr;
    if (!value) {
        return std::nullopt;
    }
    return value->value;
}

bool RegistryStore::SetValue(const std::string& subKey, const std::string& name,
                             const RegValue& value) const {
    return ChangeHive(root_, FilePath(), LockPath(), [&](Hive& hive) {
        StoredKey* key = FindKey(hive, NormaliseKey(subKey));
        // Keys are not created on the way; CreateKey has to come first.
        if (!key) {
            return Edit::kFailed;
        }
        if (StoredValue* existing = FindValue(*key, name)) {
            // Replaces type and data together, while the name keeps its earlier spelling.
            existing->value = value;
        } else {
            key->values.push_back({name, value});
        }
        return Edit::kChanged;
    });
}

bool RegistryStore::DeleteValue(const std::string& subKey, const std::string& name) const {
    return ChangeHive(root_, FilePath(), LockPath(), [&](Hive& hive) {
        StoredKey* key = FindKey(hive, NormaliseKey(subKey));
        if (!key) {
            return Edit::kFailed;
        }
        const std::string wanted = Lower(name);
        const size_t before = key->values.size();
        std::erase_if(key->values, [&](const StoredValue& v) { return Lower(v.name) == wanted; });
        // A missing value counts as success and skips the save, whereas a missing key is a
        // failure.
        return key->values.size() == before ? Edit::kUnchanged : Edit::kChanged;
    });
}

}  // namespace kivora
