// CZipBombCheck: finds archives whose entries share their bytes. A zip bomb
// of this kind lets many central-directory entries (or entries quoted inside
// each other) point into the same data, so a small archive extracts to an
// enormous tree; `unzip` refuses it as a "possible zip bomb".
//
// The check reads the central directory (zip64 included, data before the
// archive allowed as minizip allows it) and every entry's local header, and
// reports an overlap when the spans from a local header to the end of its
// compressed data meet each other or the central directory.
//
// Threads: any; it keeps no state.
#pragma once

#include <string>

#include "platform/File.h"

namespace kivora {

class CZipBombCheck {
  public:
    // True when the entries of `archive` overlap; `why` then names the two
    // places. False for a sound archive and for one whose directory cannot
    // be read (minizip refuses that one itself).
    static bool HasOverlaps(const File& archive, std::string& why);
};

}  // namespace kivora
