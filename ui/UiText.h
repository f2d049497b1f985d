// The language table's texts as Qt strings, for the dialogs.
//
// Threads: any (the language table serialises its lookups).
#pragma once

#include <QString>

#include <initializer_list>

#include "lang/TextFormat.h"

namespace kivora {

class UiText {
  public:
    static QString Get(TextId id);
    static QString Fill(TextId id, std::initializer_list<TextArg> values);
};

}  // namespace kivora
