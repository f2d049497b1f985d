/*
 * Reads and writes one registry value of the current user as a 0 or 1 switch, keeping the type it
 * was found with.
 */
#include "app/RegistryAutodial.h"

#include "platform/RegistryStore.h"

namespace kivora {
namespace {

constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kValue = "EnableAutodial";

}  // namespace

int CRegistryAutodial::Read() {
    auto value = RegistryStore("HKEY_CURRENT_USER").GetValue(kKey, kValue);
    if (!value || value->data.size() != 4 ||
        (value->type != RegType::Dword && value->type != RegType::Binary)) {
        return kUnknown;
    }
    // Remembered for Write(), so that the value keeps its stored type; without a successful Read()
    // before it, Write() stores a Dword.
    wasBinary_ = value->type == RegType::Binary;
    return value->AsDword() != 0 ? 1 : 0;
}

void CRegistryAutodial::Write(int value) {
    RegValue number = RegValue::FromDword(value != 0 ? 1 : 0);
    if (wasBinary_) {
        number.type = RegType::Binary;
    }
    RegistryStore("HKEY_CURRENT_USER").SetValue(kKey, kValue, number);
}

}  // namespace kivora
