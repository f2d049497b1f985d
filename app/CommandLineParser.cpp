/*
 * Turns a command line into a checked list of entries, using definitions registered beforehand.
 * Parse() finds the definition for an option word, takes the value from the rest of that word or
 * from the next one, and checks it before adding the entry. For a quoted value NextWord() finds
 * the end and WordValue() undoes the escapes; QuoteWord() applies the same rules in reverse. The
 * static helpers keep no state, so they also serve callers that do not parse.
 */
#include "app/CommandLineParser.h"

#include <cstdlib>

#include "app/ParameterExceptions.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// For a word that begins with a quote: its last character is a quote that
// closes it (not one escaped by a backslash).
bool EndsWithClosingQuote(const std::string& word) {
    if (word.size() < 2 || word.back() != '"') {
        return false;
    }
    size_t backslashes = 0;
    // Stops before index 0, the opening quote. One backslash before the last quote is odd, so the
    // word is still open; two are a pair, so the quote closes it.
    for (size_t i = word.size() - 1; i > 1 && word[i - 1] == '\\'; --i) {
        ++backslashes;
    }
    return backslashes % 2 == 0;
}

}  // namespace

void CCommandLineParser::RegisterOption(const std::string& name, bool takesValue, ValueType type) {
    if (definitions_.size() < kMaxDefinitions) {
        definitions_.push_back({name, takesValue, type});
    }
}

std::string CCommandLineParser::TrimSpaces(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// A quote after an odd number of backslashes is part of the word.
std::string CCommandLineParser::NextWord(const std::string& text, bool quotes) {
    std::string rest = TrimSpaces(text);
    if (quotes && !rest.empty() && rest.front() == '"') {
        size_t backslashes = 0;
        for (size_t i = 1; i < rest.size(); ++i) {
            // Text right after the closing quote is left out: "a"b gives "a" with its quotes, and
            // Parse() then reads b as the next option word.
            if (rest[i] == '"' && backslashes % 2 == 0) {
                return rest.substr(0, i + 1);
            }
            backslashes = rest[i] == '\\' ? backslashes + 1 : 0;
        }
        return rest;
    }
    return rest.substr(0, rest.find(' '));
}

std::string CCommandLineParser::WordValue(const std::string& word) {
    if (word.empty() || word.front() != '"') {
        return StripQuotes(word);
    }
    std::string inner = word.substr(1);
    // In an unclosed word no quote is cut off, and trailing backslashes escape nothing, so they
    // are all kept rather than halved.
    const bool closed = EndsWithClosingQuote(word);
    if (closed) {
        inner.pop_back();
    }
    std::string value;
    size_t backslashes = 0;
    for (char c : inner) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote every pair of backslashes stands for one and an odd
        // one for the quote itself; elsewhere backslashes are what they are.
        value.append(c == '"' ? backslashes / 2 : backslashes, '\\');
        value += c;
        backslashes = 0;
    }
    value.append(closed ? backslashes / 2 : backslashes, '\\');  // before the closing quote
    return value;
}

std::string CCommandLineParser::QuoteWord(const std::string& text) {
    std::string word = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: WordValue() halves three to one and keeps
        // the quote as text.
        word.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        word += c;
        backslashes = 0;
    }
    // Doubled because the closing quote follows. A text ending in one backslash would otherwise
    // escape that quote and leave the word open.
    word.append(backslashes * 2, '\\');
    return word + '"';
}

std::string CCommandLineParser::StripQuotes(const std::string& text) {
    size_t first = text.find_first_not_of('"');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of('"') - first + 1);
}

bool CCommandLineParser::PassesTypeTest(const std::string& value, ValueType type) {
    switch (type) {
        case kInteger:
            // atoi returns 0 for text that is not a number, so a zero has to be recognised by its
            // spelling: "0" passes, "abc" does not.
            return TrimSpaces(value) == "0" || std::atoi(value.c_str()) != 0;
        case kBoolean: {
            std::string lower = TextCodec::ToLower(value);
            return lower == "yes" || lower == "no" || lower == "true" || lower == "false" ||
                   value == "1" || value == "0";
        }
        default:
            return true;
    }
}

const CCommandLineParser::Definition* CCommandLineParser::FindDefinition(
    const std::string& word) const {
    // A whole name wins over any prefix, whatever the registration order. The returned pointer
    // leads into definitions_, so a later RegisterOption() can invalidate it.
    for (const Definition& d : definitions_) {
        if (TextCodec::EqualsIgnoreCase(d.name, word)) {
            return &d;
        }
    }
    const std::string lowerWord = TextCodec::ToLower(word);
    const Definition* match = nullptr;
    for (const Definition& d : definitions_) {
        if (lowerWord.rfind(TextCodec::ToLower(d.name), 0) == 0) {
            match = &d;  // the last registered prefix wins
        }
    }
    return match;
}

void CCommandLineParser::Parse(const std::string& commandLine) {
    entries_.clear();
    std::vector<Entry> parsed;
    std::string rest = TrimSpaces(commandLine);
    while (!rest.empty()) {
        std::string word = NextWord(rest, false);
        // The extra 1 skips the space after the word; std::min keeps the start in range when the
        // word ends the text, since substr() throws on a start past the end.
        rest = TrimSpaces(rest.substr(std::min(rest.size(), word.size() + 1)));

        const Definition* def = FindDefinition(word);
        if (!def) {
            throw UnknownParameterException();
        }
        std::string attached = word.substr(def->name.size());
        std::string value;
        if (def->takesValue) {
            if (!attached.empty()) {
                value = StripQuotes(attached);
            } else {
                std::string next = NextWord(rest, true);
                rest = TrimSpaces(rest).substr(next.size());
                value = WordValue(next);
            }
            // Reached when the line ends after the option, and also for a quoted empty value.
            if (value.empty()) {
                throw ValueExpectedException();
            }
            if (!PassesTypeTest(value, def->type)) {
                throw WrongTypeException();
            }
        } else if (!attached.empty()) {
            throw UnknownParameterException();
        }
        for (const Entry& e : parsed) {
            // Both are registered names, so "-MODE full -modesilent" counts as the same option
            // twice.
            if (TextCodec::EqualsIgnoreCase(e.name, def->name)) {
                throw DoubleParametersException();
            }
        }
        if (parsed.size() < kMaxEntries) {
            parsed.push_back({def->name, value});
        }
        rest = TrimSpaces(rest);
    }
    entries_ = std::move(parsed);
}

// No value means the option was not given; a given option that takes none yields an empty string.
std::optional<std::string> CCommandLineParser::Value(const std::string& name) const {
    for (const Entry& e : entries_) {
        if (TextCodec::EqualsIgnoreCase(e.name, name)) {
            return e.value;
        }
    }
    return std::nullopt;
}

}  // namespace kivora
