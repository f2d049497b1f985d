/*
 * Looks up or fills a language text and converts it from UTF-8 to a QString.
 */
#include "ui/UiText.h"

#include "lang/Language.h"

namespace kivora {

QString UiText::Get(TextId id) {
    return QString::fromStdString(CLanguage::Instance().GetText(id));
}

QString UiText::Fill(TextId id, std::initializer_list<TextArg> values) {
    return QString::fromStdString(CTextFormat::Text(id, values));
}

}  // namespace kivora
