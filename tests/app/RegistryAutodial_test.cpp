/*
 * Checks that the autodial flag reads as 0, 1 or unknown, and that a write keeps the registry type
 * already stored, number or binary.
 */
#include "app/RegistryAutodial.h"

#include <gtest/gtest.h>

#include "platform/RegistryStore.h"

namespace kivora {
namespace {

constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

TEST(RegistryAutodialTest, ReadsNumbersAndKeepsTheValueTypeOnWrite) {
    RegistryStore store("HKEY_CURRENT_USER");
    // Clears a value left by an earlier run, so the first read really finds none.
    store.DeleteValue(kKey, "EnableAutodial");
    CRegistryAutodial autodial;
    EXPECT_EQ(autodial.Read(), CAutodialSetting::kUnknown) << "absent value";

    ASSERT_TRUE(store.CreateKey(kKey));
    store.SetValue(kKey, "EnableAutodial", RegValue::FromString("1"));
    EXPECT_EQ(autodial.Read(), CAutodialSetting::kUnknown) << "a text does not count";

    store.SetValue(kKey, "EnableAutodial", RegValue::FromDword(7));
    EXPECT_EQ(autodial.Read(), 1);
    autodial.Write(0);
    EXPECT_EQ(store.GetValue(kKey, "EnableAutodial"), RegValue::FromDword(0));

    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte.
    store.SetValue(kKey, "EnableAutodial", RegValue::FromBinary(std::string("\1\0\0\0", 4)));
    EXPECT_EQ(autodial.Read(), 1);
    autodial.Write(0);
    EXPECT_EQ(store.GetValue(kKey, "EnableAutodial"),
              RegValue::FromBinary(std::string("\0\0\0\0", 4)));
    store.DeleteValue(kKey, "EnableAutodial");
}

}  // namespace
}  // namespace kivora
