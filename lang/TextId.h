// The numbers of the language table by their keys (IDS_GENERAL_OK = 10001,
// ...), made from the built-in table itself so names and numbers never part.
#pragma once

#include <cstdint>

namespace kivora {

enum TextId : int {
#define KIVORA_TEXT(number, key, text) key = number,
#include "resources/EnglishTexts.inc"
#undef KIVORA_TEXT
};

// The text naming an ERROR_ID kind; unknown kinds use the unknown error's.
TextId ErrorTextId(int64_t kind);

}  // namespace kivora
