// The order of two version texts, as the description's checks, the
// language files and the no-downgrade record compare them. Kept apart from
// the file checks in description/VersionCompare.h so that every floor from
// core/ up (the language table among them) can compare versions.
//
// Threads: any.
#pragma once

#include <string>

namespace kivora {

// 0 when equal, 1 when `first` is newer, 2 when `second` is newer. Each text
// is split by its own separator (the first of ". , _ | - space" it holds) into
// at most 50 parts, compared as numbers (leading digits; others count 0).
int CompareVersions(const std::string& first, const std::string& second);

}  // namespace kivora
