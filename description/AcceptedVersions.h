// CAcceptedVersions: the highest version accepted from a signed update
// description, per application, so that an older signed description served
// again (a replay of a release with known faults) is refused. Restoring an
// earlier version on purpose goes through the restore run, which reads no
// description.
//
// Kept in the per-user state file $XDG_STATE_HOME/kivora/accepted-versions,
// one line per application: the hexadecimal UTF-8 bytes of its name, a space,
// and those of the version. The file is replaced in one step; lines that do
// not read are ignored, and a file that cannot be read counts as empty. The
// folder is made and entered without following links; a link there is
// refused with a log line (nothing is read from it or written to it).
//
// Threads: the check-version task thread.
#pragma once

#include <map>
#include <string>

#include "platform/File.h"

namespace kivora {

class CAcceptedVersions {
  public:
    static constexpr const char* kFileName = "accepted-versions";

    // The state file of the current user.
    static std::string FilePath();
    // The highest version accepted for `application`; "0.0.0.0" when none.
    static std::string Highest(const std::string& application);
    // Records `version` for `application` unless a higher one is kept;
    // false when the state file cannot be written.
    static bool Accept(const std::string& application, const std::string& version);

  private:
    static std::map<std::string, std::string> Read();
    // Made private (0700) when `create`; closed when it is missing (and not
    // to be made) or refused, which is logged.
    static File OpenStateFolder(bool create);
};

}  // namespace kivora
