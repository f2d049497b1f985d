// Every archive kept in the unzip fuzz corpus runs through the fuzz target's
// own checks: nothing outside the output folder, no link leading out, no crash.
#include <gtest/gtest.h>

#include "tests/support/FuzzCorpus.h"

namespace kivora::test {
namespace {

TEST(UnzipFuzzCorpusTest, EveryKeptArchiveExtractsSafely) {
    EXPECT_GT(ReplayFuzzCorpus("unzip"), 10);
}

}  // namespace
}  // namespace kivora::test
