// CFileState: the "state" check of a FILE element. The element says what
// must stand at its location (its "kind": a file with an MD5 and permission
// bits, a link with a target, a folder with bits, no file or link, or no
// empty folder); a location that already stands so needs no update. Links
// are never followed: a link where a file belongs is not that file.
//
// Threads: any (reads the file system only).
#pragma once

#include "description/UpdateRecords.h"

namespace kivora {

class CFileState {
  public:
    // True when the location stands as the record says. A record of an
    // unknown kind never matches, so its actions always run.
    static bool Matches(const CFileData& file);
};

}  // namespace kivora
