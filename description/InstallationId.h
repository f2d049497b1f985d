// CInstallationId: this installation's random 128-bit identifier, made once
// and kept in $XDG_STATE_HOME/kivora/installation-id (0600) as 32 lower-case
// hexadecimal digits and a line break. Staged rollouts decide by it, so it
// must stay the same from run to run: it is made under a temporary name and
// put in place with a hard link, which fails when anything - another run's
// identifier or a planted link - is already there; the one in place wins.
// Nothing is ever written or read through a link.
//
// Threads: any (concurrent first uses agree through the file system).
#pragma once

#include <string>

namespace kivora {

class CInstallationId {
  public:
    static constexpr const char* kFileName = "installation-id";
    static constexpr size_t kDigits = 32;

    // The identifier, made on first use; empty (logged) when the state
    // folder cannot be used or no random bytes are to be had.
    static std::string Get();

  private:
    static std::string Read();
    static bool Make();
};

}  // namespace kivora
