// The system's language as a Windows language identifier (LANGID), which
// picks the language file. On Linux it comes from the locale variables
// LC_ALL, LC_MESSAGES and LANG (the first one set), e.g. "de_CH.UTF-8" gives
// 2055. A territory whose identifier has no language file takes the
// language's default identifier (pt_PT gives 1046), so every variant of a
// known language reaches its file. Unknown or "C"/"POSIX" locales give 1033
// (English, United States).
//
// Threads: any.
#pragma once

#include <string>

namespace kivora {

class SystemLanguage {
  public:
    static constexpr int kEnglishUs = 1033;

    static int Current();
    // "ll_TT[.codeset][@modifier]" to a language identifier.
    static int IdFromLocale(const std::string& locale);
};

}  // namespace kivora
