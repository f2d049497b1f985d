/*
 * Checks a registry-like store kept on disk: typed values under backslash-separated keys, one file
 * per root, and writes from several store objects at once. No fixture empties the folder between
 * tests; instead each test works on roots that the others do not touch. Creating the key comes
 * first everywhere, because setting a value does not create it.
 */
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace kivora {
namespace {

TEST(RegistryStoreTest, KeepsTheThreeTypesAndComparesNamesWithoutCase) {
    RegistryStore store("HKEY_CURRENT_USER");
    // Creates the missing parents too: the next check finds Software\Kivora although only the
    // deeper path was named.
    ASSERT_TRUE(store.CreateKey("Software\\Kivora\\Types"));
    EXPECT_TRUE(store.KeyExists("software\\KIVORA"));
    const std::string tricky = "tab\there\nline % 100\r";
    ASSERT_TRUE(store.SetValue("Software\\Kivora\\Types", "Text", RegValue::FromString(tricky)));
    // 4000000000 is above 2147483647, so a detour through a signed 32-bit number would give
    // -294967296.
    ASSERT_TRUE(
        store.SetValue("Software\\Kivora\\Types", "Number", RegValue::FromDword(4000000000u)));
    // The length 3 is needed because the blob starts with a NUL and would otherwise be empty.
    ASSERT_TRUE(store.SetValue("Software\\Kivora\\Types", "Blob",
                               RegValue::FromBinary(std::string("\0\x01\xff", 3))));

    EXPECT_EQ(store.GetValue("SOFTWARE\\kivora\\types", "text"), RegValue::FromString(tricky));
    auto number = store.GetValue("Software\\Kivora\\Types", "Number");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->type, RegType::Dword);
    EXPECT_EQ(number->AsDword(), 4000000000u);
    EXPECT_EQ(store.GetValue("Software\\Kivora\\Types", "Blob"),
              RegValue::FromBinary(std::string("\0\x01\xff", 3)));

    EXPECT_FALSE(store.GetValue("Software\\Kivora\\Types", "Missing"));
    EXPECT_FALSE(store.SetValue("Software\\NoSuchKey", "x", RegValue::FromString("y")))
        << "the key must exist";
    ASSERT_TRUE(store.DeleteValue("Software\\Kivora\\Types", "TEXT"));
    EXPECT_FALSE(store.GetValue("Software\\Kivora\\Types", "Text"));
    ASSERT_TRUE(store.DeleteKey("Software\\Kivora"));
    EXPECT_FALSE(store.KeyExists("Software\\Kivora\\Types")) << "sub-keys go with their key";
    EXPECT_TRUE(store.KeyExists("Software"));
}

TEST(RegistryStoreTest, LivesInTheOverriddenFolderOneFilePerRoot) {
    const std::string folder = RegistryStore::Folder();
    // KIVORA_REGISTRY_DIR must be set before this runs, as a string cannot be built from a null
    // pointer. The closing slash lets a file name be appended directly.
    EXPECT_EQ(folder, std::string(std::getenv("KIVORA_REGISTRY_DIR")) + "/");
    RegistryStore machine("HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(machine.CreateKey("Software\\A"));
    ASSERT_TRUE(machine.SetValue("Software\\A", "V", RegValue::FromString("1")));
    EXPECT_TRUE(std::filesystem::exists(folder + "HKEY_LOCAL_MACHINE.reg"));
    EXPECT_FALSE(RegistryStore("HKEY_USERS").KeyExists("Software\\A"));
    EXPECT_FALSE(RegistryStore("HKEY_NOWHERE").CreateKey("Software"))
        << "unknown roots are never written";
}

TEST(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    RegistryStore store("HKEY_CURRENT_CONFIG");
    ASSERT_TRUE(store.CreateKey("Race"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            // Each thread opens its own store, so the writers meet in the shared storage and not
            // in one object. Writing back a stale copy would lose some of the 4 x 25 = 100 values.
            RegistryStore own("HKEY_CURRENT_CONFIG");
            for (int i = 0; i < 25; ++i) {
                own.SetValue("Race", "v" + std::to_string(t) + "_" + std::to_string(i),
                             RegValue::FromDword(i));
            }
        });
    }
    for (auto& w : writers)
        w.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            // Read through the store opened before the threads ran, which must see what the other
            // objects wrote.
            auto v = store.GetValue("Race", "v" + std::to_string(t) + "_" + std::to_string(i));
            ASSERT_TRUE(v) << t << "_" << i;
            EXPECT_EQ(v->AsDword(), static_cast<uint32_t>(i));
        }
    }
}

}  // namespace
}  // namespace kivora
