/*
 * Builds a tiny C library at run time and checks that CallExport returns the int of a named
 * export, and no value when the export, the file or the library format is missing.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

TEST(SharedLibraryTest, CallsTheRegistrationExports) {
    test::TempDir dir;
    const auto source = dir.Write("comp.c",
                                  "int DllRegisterServer(void) { return 0; }\n"
                                  "int DllUnregisterServer(void) { return -2147467259; }\n");
    const std::string lib = (dir / "libcomp.so").string();
    const std::string cmd =
        "cc -shared -fPIC -o '" + lib + "' '" + source.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        GTEST_SKIP() << "no C compiler to build the test component";
    }
    // The result is optional: 0 is a real answer from the export, while an empty result means that
    // nothing was called.
    EXPECT_EQ(SharedLibrary::CallExport(lib, "DllRegisterServer"), 0);
    EXPECT_EQ(SharedLibrary::CallExport(lib, "DllUnregisterServer"), -2147467259);
    EXPECT_FALSE(SharedLibrary::CallExport(lib, "NoSuchExport"));
    EXPECT_FALSE(SharedLibrary::CallExport((dir / "missing.so").string(), "DllRegisterServer"));
    EXPECT_FALSE(SharedLibrary::CallExport(source.string(), "DllRegisterServer"))
        << "not a library";
}

}  // namespace
}  // namespace kivora
