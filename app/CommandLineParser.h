// A small tokenising parser for "-name value" command lines.
//
// Option words match a definition by whole name or, failing that, by the
// last registered definition whose name is a prefix of the word (both
// case-insensitive); text after the name is an attached value
// ("-modesilent"). Problems are reported by throwing one of the four
// exceptions of ParameterExceptions.h; a failed parse leaves no entries.
// Threads: one parser per thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivora {

class CCommandLineParser {
  public:
    enum ValueType { kText = 0, kInteger = 1, kBoolean = 2, kAnything = 3 };
    static constexpr size_t kMaxDefinitions = 256;
    static constexpr size_t kMaxEntries = 256;

    struct Definition {
        std::string name;  // with the leading "-"
        bool takesValue = false;
        ValueType type = kText;
    };
    struct Entry {
        std::string name;  // as registered, not as typed
        std::string value;
    };

    void RegisterOption(const std::string& name, bool takesValue, ValueType type);
    void Parse(const std::string& commandLine);

    size_t EntryCount() const { return entries_.size(); }
    const Entry& EntryAt(size_t index) const { return entries_.at(index); }
    std::optional<std::string> Value(const std::string& name) const;

    // The definition an option word selects (whole name, then prefix); null
    // when none does.
    const Definition* FindDefinition(const std::string& word) const;

    // Word extraction: trims spaces; with quotes, a word that begins with a
    // double quote runs to the next one that is not escaped (included) or
    // to the end.
    static std::string NextWord(const std::string& text, bool quotes);
    // The value a word taken with quotes stands for. A quoted word: the text
    // between its quotes, where backslashes before a quote are escapes
    // (2n backslashes and a quote: n backslashes; 2n + 1 and a quote: n
    // backslashes and the quote) and other backslashes stay as they are. An
    // unquoted word: the word without leading and trailing quotes.
    static std::string WordValue(const std::string& word);
    // The quoted word whose value is `text` (the inverse of WordValue()).
    static std::string QuoteWord(const std::string& text);
    static std::string TrimSpaces(const std::string& text);
    static std::string StripQuotes(const std::string& text);
    static bool PassesTypeTest(const std::string& value, ValueType type);

  private:
    std::vector<Definition> definitions_;
    std::vector<Entry> entries_;
};

}  // namespace kivora
