// The user-interface module's bytes, embedded into the program at build time
// (empty when the program is built without a user interface).
#pragma once

#include <string_view>

namespace kivora {

std::string_view EmbeddedUiModule();

}  // namespace kivora
