// Item names shown while installing: a language text filled with a file
// name. The built-in English text stands in while the language table lacks one.
#pragma once

#include <string>

namespace kivora {

enum InstallTextId : int {
    IDS_INSTALL_COPY = 10047,
    IDS_INSTALL_DELETE = 10048,
    IDS_INSTALL_EXECUTE = 10049,
    IDS_INSTALL_REGISTRY = 10050,
    IDS_INSTALL_INI = 10051,
    IDS_INSTALL_UNZIP = 10057,
    IDS_INSTALL_BACKUP = 10058,
    IDS_INSTALL_REGISTER = 10146,
    IDS_INSTALL_SETFILEATTR = 10147,
};

// The text `id` with its "%s" replaced by `fill`.
std::string InstallText(int id, const std::string& fill = {});

}  // namespace kivora
