/*
 * Reads the stored identifier and, when there is no usable one, makes one and reads again. Get()
 * ignores the result of Make(), since a failed link can mean that another run was first; the
 * second Read() decides which identifier counts. A file in place that holds something else is not
 * replaced, so Get() then logs the failure and returns an empty string.
 */
#include "description/InstallationId.h"

#include <optional>

#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/StateFolder.h"
#include "platform/CryptoLibrary.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr size_t kIdBytes = 16;

bool IsId(const std::string& text) {
    return text.size() == CInstallationId::kDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::string CInstallationId::Read() {
    File folder = CStateFolder::Open(false);
    File file = folder.IsOpen() ? folder.OpenAt(kFileName, File::kRead) : File();
    const std::optional<std::string> bytes =
        file.IsOpen() ? file.ReadToEnd(kDigits + 1) : std::nullopt;
    if (!bytes) {
        return {};
    }
    // Without a line break find() gives npos and substr() takes the whole text, so 32 bare digits
    // are accepted as well.
    const std::string text = bytes->substr(0, bytes->find('\n'));
    return IsId(text) ? text : std::string();
}

bool CInstallationId::Make() {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    unsigned char random[kIdBytes];
    if (!crypto || crypto->RAND_bytes(random, sizeof random) != 1) {
        CLog::Instance().Write("ERROR: no random bytes for the installation identifier");
        return false;
    }
    File folder = CStateFolder::Open(true);
    std::string temporary;
    File file = folder.IsOpen() ? folder.CreateTemporaryAt(kFileName, temporary, 0600) : File();
    if (!file.IsOpen()) {
        return false;
    }
    const std::string text =
        TextCodec::ToHex(std::string_view(reinterpret_cast<const char*>(random), sizeof random)) +
        "\n";
    const std::string state = CPathResolver::StateFolder();
    // The contents are synced before the link gives them their final name, so that name does not
    // appear ahead of its data.
    const bool written = file.WriteAll(text) && file.Sync() && file.Close();
    // A link never replaces what is there: a second run that made its own
    // identifier at the same moment takes the first one's.
    const bool placed = written && File::MakeHardLink(state + temporary, state + kFileName);
    // The temporary name goes whether or not the link was made; after a successful link the
    // contents live on under the final name.
    folder.UnlinkAt(temporary);
    if (placed) {
        folder.Sync();
    }
    return placed;
}

std::string CInstallationId::Get() {
    std::string id = Read();
    if (id.empty()) {
        Make();
        id = Read();
    }
    if (id.empty()) {
        CLog::Instance().Write("ERROR: the installation identifier in " +
                               CPathResolver::StateFolder() + kFileName +
                               " cannot be made or read");
    }
    return id;
}

}  // namespace kivora
