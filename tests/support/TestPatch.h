// Patches made in tests the way kivora-publish makes them (zstd's
// patch-from with the base as reference prefix, long-distance matching and
// the window the updater allows), for serving good, spoilt and hand-made
// patches.
#pragma once

#include <string>

namespace kivora::test {

std::string MakeTestPatch(const std::string& base, const std::string& target);

}  // namespace kivora::test
