// CStateFolder: the per-user state folder $XDG_STATE_HOME/kivora/ (see
// CPathResolver::StateFolder()), opened without following a link, so that
// the records kept there (accepted versions, the installation identifier,
// the check cache) are never read from or written to a place someone else
// chose.
//
// Threads: any.
#pragma once

#include <string>

#include "platform/File.h"

namespace kivora {

class CStateFolder {
  public:
    // The folder, made private (0700) when `create`; a closed File when it is
    // missing (and not to be made) or refused, which is logged.
    static File Open(bool create);
    // A private sub-folder `name` of it (made when `create`); a closed File
    // when it cannot be used (logged).
    static File OpenSub(const std::string& name, bool create);
};

}  // namespace kivora
