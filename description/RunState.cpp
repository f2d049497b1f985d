/*
 * Binds the process-wide settings, path resolver and update model into one bundle of references.
 */
#include "description/RunState.h"

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/UpdateFile.h"

namespace kivora {

RunState RunState::Process() {
    return {CSettings::Instance(), CPathResolver::Instance(), CUpdateFile::Instance()};
}

}  // namespace kivora
