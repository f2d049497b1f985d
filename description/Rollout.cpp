/*
 * Decides whether a release is offered to this installation: IsOffered settles the two ends of the
 * range first, then compares the number from Place with the percentage.
 */
#include "description/Rollout.h"

#include <cstdint>

#include "description/BytesDigest.h"
#include "description/InstallationId.h"

namespace kivora {

int CRollout::Place(const std::string& id, const std::string& application,
                    const std::string& version) {
    const std::string digest = BytesDigest::Sha256Raw(id + ":" + application + ":" + version);
    if (digest.size() < 8) {
        return -1;
    }
    uint64_t number = 0;
    for (int i = 0; i < 8; ++i) {
        // The cast keeps a byte of 0x80 or more from sign-extending and setting the higher bits.
        number = (number << 8) | static_cast<unsigned char>(digest[i]);
    }
    return static_cast<int>(number % 100);
}

bool CRollout::IsOffered(int percent, const std::string& application, const std::string& version) {
    if (percent >= kEveryone) {
        return true;
    }
    if (percent <= 0) {
        return false;
    }
    const std::string id = CInstallationId::Get();
    if (id.empty()) {
        return false;
    }
    const int place = Place(id, application, version);
    // Without the first test the failure value -1 would pass as below the percentage. At 25
    // percent, places 0 to 24 pass.
    return place >= 0 && place < percent;
}

std::string CRollout::NotYetLine(const std::string& version, int percent) {
    return "rollout: version " + version + " is offered to " + std::to_string(percent) +
           "% of installations, not yet to this one";
}

}  // namespace kivora
