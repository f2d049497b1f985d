// Item names shown while installing: an action text of the language table
// filled with a file name.
#pragma once

#include <string>

#include "lang/TextId.h"

namespace kivora {

// The text `id` with its "%s" replaced by `fill`.
std::string InstallText(TextId id, const std::string& fill = {});

}  // namespace kivora
