// Fuzzes the INI reader and writer with any file bytes (UTF-8, with or
// without a byte-order mark, or UTF-16LE): reading never fails, values never
// pass the profile buffer, and a value written into whatever the file holds
// reads back the same, also after the file's bytes are parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/IniFile.h"

namespace {

using kivora::IniFile;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckReadBack(const IniFile& ini, const std::string& section, const std::string& key,
                   const std::string& value) {
    IniFile written = ini;
    if (!written.Set(section, key, value)) {
        return;
    }
    Check(written.Get(section, key) == value);
    const IniFile reread = IniFile::Parse(written.Serialize());
    Check(reread.Get(section, key) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const IniFile ini = IniFile::Parse(bytes);
    for (const char* section : {"UPDATER", "updateinfo", "", "a"}) {
        for (const char* key : {"RUNMODE", "url", "", "b"}) {
            const std::optional<std::string> value = ini.Get(section, key);
            Check(!value || IniFile::CutToBuffer(*value) == *value);
        }
    }
    CheckReadBack(ini, "Fuzz Section", "Key", "Value = 1 ; [x]");
    // Names and a value taken from the input itself.
    const size_t third = size / 3;
    CheckReadBack(ini, bytes.substr(0, third), bytes.substr(third, third), "v");
    CheckReadBack(ini, "UPDATER", "RUNMODE", bytes.substr(2 * third, 40));
    return 0;
}
