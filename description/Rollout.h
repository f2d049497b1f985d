// CRollout: whether a release that UPDATEINFO/GENERAL/ROLLOUT offers to a
// share of installations is offered to this one. An installation's place is
// the first 8 bytes of SHA-256(identifier ":" application ":" version) read
// as an unsigned big-endian number, modulo 100; the release is offered when
// the place is below the percentage. The place of an installation does not
// change while the version stays, so raising the percentage only adds
// installations, and each version draws anew.
//
// Threads: any.
#pragma once

#include <string>

namespace kivora {

class CRollout {
  public:
    static constexpr int kEveryone = 100;

    // The place 0..99 of installation `id` for `version` of `application`;
    // -1 when no digest can be made.
    static int Place(const std::string& id, const std::string& application,
                     const std::string& version);
    // Offered at `percent` (0..100): everyone at 100 without reading the
    // identifier, nobody at 0, else by this installation's place; an
    // identifier that cannot be had offers nothing.
    static bool IsOffered(int percent, const std::string& application, const std::string& version);
    // The log line of an installation left out.
    static std::string NotYetLine(const std::string& version, int percent);
};

}  // namespace kivora
