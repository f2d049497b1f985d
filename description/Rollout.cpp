#include "description/Rollout.h"

#include <memory>

#include "description/InstallationId.h"
#include "platform/CryptoLibrary.h"

namespace kivora {

int CRollout::Place(const std::string& id, const std::string& application,
                    const std::string& version) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return -1;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> ctx(crypto->EVP_MD_CTX_new(),
                                                                  crypto->EVP_MD_CTX_free);
    const std::string text = id + ":" + application + ":" + version;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || crypto->EVP_DigestInit_ex(ctx.get(), crypto->EVP_sha256(), nullptr) != 1 ||
        crypto->EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        crypto->EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length < 8) {
        return -1;
    }
    uint64_t number = 0;
    for (int i = 0; i < 8; ++i) {
        number = (number << 8) | digest[i];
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
    return place >= 0 && place < percent;
}

std::string CRollout::NotYetLine(const std::string& version, int percent) {
    return "rollout: version " + version + " is offered to " + std::to_string(percent) +
           "% of installations, not yet to this one";
}

}  // namespace kivora
