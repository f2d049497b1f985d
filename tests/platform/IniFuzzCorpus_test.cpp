// Every INI input kept in the fuzz corpus runs through the fuzz target's own
// checks: it reads, and values written into it read back as written.
#include <gtest/gtest.h>

#include "tests/support/FuzzCorpus.h"

namespace kivora::test {
namespace {

TEST(IniFuzzCorpusTest, EveryKeptInputReadsAndWritesBack) {
    EXPECT_GT(ReplayFuzzCorpus("ini"), 3);
}

}  // namespace
}  // namespace kivora::test
