#include "install/InstallTexts.h"

#include <map>

#include "lang/Language.h"

namespace kivora {

std::string InstallText(int id, const std::string& fill) {
    static const std::map<int, std::string> english = {
        {IDS_INSTALL_COPY, "%s (copy)"},
        {IDS_INSTALL_DELETE, "%s (delete)"},
        {IDS_INSTALL_EXECUTE, "%s (execute)"},
        {IDS_INSTALL_REGISTRY, "Registry settings"},
        {IDS_INSTALL_INI, "Ini settings"},
        {IDS_INSTALL_UNZIP, "%s (unzip)"},
        {IDS_INSTALL_BACKUP, "%s (backup)"},
        {IDS_INSTALL_REGISTER, "%s (register)"},
        {IDS_INSTALL_SETFILEATTR, "%s (set file attributes)"},
    };
    std::string text = CLanguage::Instance().GetText(id);
    if (text.empty()) {
        auto it = english.find(id);
        text = it == english.end() ? "%s" : it->second;
    }
    size_t pos = text.find("%s");
    if (pos != std::string::npos) {
        text.replace(pos, 2, fill);
    }
    return text;
}

}  // namespace kivora
