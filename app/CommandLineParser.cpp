#include "app/CommandLineParser.h"

#include <cstdlib>

#include "app/ParameterExceptions.h"
#include "platform/TextCodec.h"

namespace kivora {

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

std::string CCommandLineParser::NextWord(const std::string& text, bool quotes) {
    std::string rest = TrimSpaces(text);
    if (quotes && !rest.empty() && rest.front() == '"') {
        size_t close = rest.find('"', 1);
        return close == std::string::npos ? rest : rest.substr(0, close + 1);
    }
    return rest.substr(0, rest.find(' '));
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
        rest = TrimSpaces(rest.substr(std::min(rest.size(), word.size() + 1)));

        const Definition* def = FindDefinition(word);
        if (!def) {
            throw UnknownParameterException();
        }
        std::string attached = word.substr(def->name.size());
        std::string value;
        if (def->takesValue) {
            if (!attached.empty()) {
                value = attached;
            } else {
                std::string next = NextWord(rest, true);
                rest = TrimSpaces(rest).substr(next.size());
                value = StripQuotes(next);
            }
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
            if (TextCodec::EqualsIgnoreCase(e.name, def->name)) {
                throw DoubleParametersException();
            }
        }
        if (parsed.size() < kMaxEntries) {
            parsed.push_back({def->name, StripQuotes(value)});
        }
        rest = TrimSpaces(rest);
    }
    entries_ = std::move(parsed);
}

std::optional<std::string> CCommandLineParser::Value(const std::string& name) const {
    for (const Entry& e : entries_) {
        if (TextCodec::EqualsIgnoreCase(e.name, name)) {
            return e.value;
        }
    }
    return std::nullopt;
}

}  // namespace kivora
