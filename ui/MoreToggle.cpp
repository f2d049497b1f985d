/*
 * Holds a label and two flags for a toggle button: the caption follows the state, and a disabled
 * button stays collapsed.
 */
#include "ui/MoreToggle.h"

#include "lang/TextFormat.h"

namespace kivora {

CMoreToggle::CMoreToggle(std::string label, bool hasMore)
    : label_(std::move(label)), enabled_(hasMore) {}

void CMoreToggle::Toggle() {
    if (enabled_) {
        expanded_ = !expanded_;
    }
}

std::string CMoreToggle::ButtonText() const {
    return CTextFormat::Fill(expanded_ ? "<< %s" : "%s >>", {label_});
}

}  // namespace kivora
