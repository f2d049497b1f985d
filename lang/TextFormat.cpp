/*
 * Copies a format text in one pass, putting the given values in place of its markers; Text does
 * this for a text from the shared language table.
 */
#include "lang/TextFormat.h"

#include "lang/Language.h"

namespace kivora {

std::string CTextFormat::Fill(std::string_view format, std::initializer_list<TextArg> values) {
    std::string out;
    out.reserve(format.size());
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char after = i + 1 < format.size() ? format[i + 1] : '\0';
        // Tested first, so "%%s" gives "%s" and uses up no value. "%d%% of %s" with 5 and "a.zip"
        // gives "5% of a.zip".
        if (c == '%' && after == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && (after == 's' || after == 'd') && next != values.end()) {
            out += (next++)->Text();
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CTextFormat::Text(TextId id, std::initializer_list<TextArg> values) {
    return Fill(CLanguage::Instance().GetText(id), values);
}

}  // namespace kivora
