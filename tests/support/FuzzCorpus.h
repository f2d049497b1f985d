// Replays a fuzz corpus through the fuzz target that the test program links
// (tests/CMakeLists.txt adds the target's source to it), so the target's own
// checks run on every kept input (seeds and former findings) in the suite.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kivora::test {

// Runs every file of tests/fuzz/corpus/<name>; the number of files run.
inline int ReplayFuzzCorpus(const std::string& name) {
    namespace fs = std::filesystem;
    int inputs = 0;
    for (const auto& entry :
         fs::directory_iterator(fs::path(KIVORA_SOURCE_DIR) / "tests/fuzz/corpus" / name)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = TempDir::Read(entry.path());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    return inputs;
}

}  // namespace kivora::test
