// CAcceptedVersions: the highest version accepted from a signed update
// description, per application, with the PUBLISHED time of the description
// it came in, so that an older signed description served again (a replay of
// a release with known faults, or an earlier build of the same version) is
// refused. Beside them, the highest updater version a signed self-update was
// prepared with, so that an older updater package is never taken again.
// Restoring an earlier version on purpose goes through the restore run,
// which reads no description.
//
// Kept in the per-user state file $XDG_STATE_HOME/kivora/accepted-versions,
// one line per application: the hexadecimal UTF-8 bytes of its name, a space,
// those of the version and, when known, a space and those of the PUBLISHED
// time. The updater's own line starts with "-" instead of a name (no
// hexadecimal text, so no application can take it). The file is replaced in
// one step; lines that do not read are ignored, and a file that cannot be
// read counts as empty. The folder is made and entered without following
// links; a link there is refused with a log line (nothing is read from it or
// written to it).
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

    struct Entry {
        std::string version;
        std::string published;  // empty when the description named none
    };

    // The state file of the current user.
    static std::string FilePath();
    // The highest version accepted for `application`; "0.0.0.0" when none.
    static std::string Highest(const std::string& application);
    // The highest version accepted for `application` and its PUBLISHED.
    static Entry Last(const std::string& application);
    // True when `version` (published at `published`) comes before `last`:
    // a lower version, or the same one published earlier.
    static bool IsOlder(const Entry& last, const std::string& version,
                        const std::string& published);
    // Records `version` for `application` unless a higher one (or the same
    // one published later) is kept; false when the state file cannot be
    // written.
    static bool Accept(const std::string& application, const std::string& version,
                       const std::string& published = {});

    // The same for the updater itself.
    static std::string HighestUpdater();
    static bool AcceptUpdater(const std::string& version);

  private:
    struct State {
        std::map<std::string, Entry> applications;
        std::string updater;
    };
    static State Read();
    static bool Write(const State& state);
    // Made private (0700) when `create`; closed when it is missing (and not
    // to be made) or refused, which is logged.
    static File OpenStateFolder(bool create);
};

}  // namespace kivora
