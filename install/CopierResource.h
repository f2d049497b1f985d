// The bytes of the self-update copier (UpdaterCopy), embedded into the
// updater at build time; the build generates the definition.
#pragma once

#include <string_view>

namespace kivora {

std::string_view EmbeddedCopier();

}  // namespace kivora
