// Fills the placeholders of a language text: each "%s" or "%d" takes the next
// value in order, "%%" is one "%". A placeholder without a value left, and any
// other "%" sequence, stays as written, so a translated text with a missing
// or extra placeholder never reads past the values.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lang/TextId.h"

namespace kivora {

// One value for a placeholder: a text, or a number written in decimal.
class TextArg {
  public:
    TextArg(std::string_view text) : text_(text) {}  // NOLINT: implicit by design
    TextArg(const std::string& text) : text_(text) {}
    TextArg(const char* text) : text_(text ? text : "") {}
    TextArg(int number) : text_(std::to_string(number)) {}
    TextArg(int64_t number) : text_(std::to_string(number)) {}

    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

class CTextFormat {
  public:
    static std::string Fill(std::string_view format, std::initializer_list<TextArg> values);
    // The current language's text `id`, filled.
    static std::string Text(TextId id, std::initializer_list<TextArg> values = {});
};

}  // namespace kivora
