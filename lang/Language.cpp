#include "lang/Language.h"

namespace kivora {

CLanguage& CLanguage::Instance() {
    static CLanguage instance;
    return instance;
}

// First version: the few texts start-up needs; the full table follows.
CLanguage::CLanguage() : texts_{{10001, "OK"}, {10095, "Error"}, {10096, "More"}} {}

std::string CLanguage::GetText(int id) const {
    std::lock_guard lock(mutex_);
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

}  // namespace kivora
