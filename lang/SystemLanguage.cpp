#include "lang/SystemLanguage.h"

#include <cstdlib>

#include "lang/Language.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

struct LocaleId {
    const char* language;
    const char* territory;  // empty: the language's default identifier
    int id;
};

// The languages of the known language files plus English; the first entry
// of a language without a territory is its default.
constexpr LocaleId kLocales[] = {
    {"cs", "", 1029},   {"da", "", 1030},   {"nl", "", 1043},   {"nl", "BE", 2067},
    {"fi", "", 1035},   {"fr", "", 1036},   {"fr", "BE", 2060}, {"fr", "CA", 3084},
    {"fr", "CH", 4108}, {"fr", "LU", 5132}, {"de", "", 1031},   {"de", "CH", 2055},
    {"de", "AT", 3079}, {"de", "LU", 4103}, {"de", "LI", 5127}, {"el", "", 1032},
    {"hu", "", 1038},   {"is", "", 1039},   {"it", "", 1040},   {"it", "CH", 2064},
    {"nb", "", 1044},   {"no", "", 1044},   {"nn", "", 2068},   {"pl", "", 1045},
    {"pt", "", 1046},   {"pt", "PT", 2070}, {"ru", "", 1049},   {"sk", "", 1051},
    {"es", "", 3082},   {"es", "MX", 2058}, {"sv", "", 1053},   {"sv", "FI", 2077},
    {"tr", "", 1055},   {"en", "", 1033},   {"en", "GB", 2057}, {"en", "AU", 3081},
    {"en", "CA", 4105}, {"en", "NZ", 5129}, {"en", "IE", 6153},
};

}  // namespace

int SystemLanguage::Current() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return IdFromLocale(value);
        }
    }
    return kEnglishUs;
}

int SystemLanguage::IdFromLocale(const std::string& locale) {
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    size_t underscore = base.find('_');
    std::string language = TextCodec::ToLower(base.substr(0, underscore));
    std::string territory = underscore == std::string::npos
                                ? std::string()
                                : TextCodec::ToUpper(base.substr(underscore + 1));
    int exact = 0;
    int fallback = kEnglishUs;
    bool seen = false;
    for (const LocaleId& entry : kLocales) {
        if (language != entry.language) {
            continue;
        }
        if (territory == entry.territory) {
            exact = entry.id;
        }
        if (!seen && *entry.territory == '\0') {
            fallback = entry.id;
            seen = true;
        }
    }
    // The identifier only picks the language file, and the known-language
    // table lists a few territories per language: a territory it does not
    // list (pt_PT, fr_LU) must still reach its language's file.
    if (exact != 0 && (!CLanguage::KnownLanguageFor(exact).empty() ||
                       CLanguage::KnownLanguageFor(fallback).empty())) {
        return exact;
    }
    return fallback;
}

}  // namespace kivora
