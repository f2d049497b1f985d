/*
 * Passes the fill text to CTextFormat::Text as a one-element list.
 */
#include "install/InstallTexts.h"

#include "lang/TextFormat.h"

namespace kivora {

std::string InstallText(TextId id, const std::string& fill) {
    return CTextFormat::Text(id, {fill});
}

}  // namespace kivora
