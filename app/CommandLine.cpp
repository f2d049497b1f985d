#include "app/CommandLine.h"

#include <cstdlib>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

using P = CCommandLineParser;

struct OptionRow {
    const char* name;
    bool takesValue;
    P::ValueType type;
};

constexpr OptionRow kOptions[] = {
    {"-language", true, P::kText},
    {"-updatefile", true, P::kText},
    {"-timeout", true, P::kInteger},
    {"-appname", true, P::kText},
    {"-appversion", true, P::kText},
    {"-applocation", true, P::kText},
    {"-approot", true, P::kText},
    {"-mode", true, P::kText},
    {"-ftpusername", true, P::kText},
    {"-ftppassword", true, P::kText},
    {"-httpusername", true, P::kText},
    {"-httppassword", true, P::kText},
    {"-checkconnection", true, P::kBoolean},
    {"-selfupdatelocation", true, P::kText},
    {"-updateselector", true, P::kText},
    {"-settingsfile", true, P::kText},
    {"-restore", false, P::kText},
    {"-proxysettings", false, P::kText},
    {"-service", false, P::kText},
    {"-log", false, P::kText},
    {"-checkforupdates", false, P::kText},
};

bool IsPasswordOption(const std::string& name) {
    return name == "-ftppassword" || name == "-httppassword";
}

void ApplyEntry(const std::string& name, const std::string& value) {
    CSettings& s = CSettings::Instance();
    if (name == "-language") {
        s.SetLanguage(value);
    } else if (name == "-updatefile") {
        s.SetUpdateUrl(value);
    } else if (name == "-timeout") {
        s.SetServerTimeout(std::atoi(value.c_str()));
    } else if (name == "-appname") {
        s.SetAppName(value);
    } else if (name == "-appversion") {
        s.SetAppVersion(value);
    } else if (name == "-applocation") {
        s.SetAppLocation(value);
    } else if (name == "-approot") {
        s.SetAppRoot(value);
    } else if (name == "-mode") {
        s.SetRunMode(value);
    } else if (name == "-ftpusername") {
        s.SetFtpUserName(value);
    } else if (name == "-ftppassword") {
        s.SetFtpPassword(value);
    } else if (name == "-httpusername") {
        s.SetHttpUserName(value);
    } else if (name == "-httppassword") {
        s.SetHttpPassword(value);
    } else if (name == "-checkconnection") {
        s.SetCheckConnection(TextCodec::ToLower(value) == "true");
    } else if (name == "-selfupdatelocation") {
        s.SetSelfUpdate(value);
    } else if (name == "-updateselector") {
        s.SetUpdateSelector(value);
    } else if (name == "-settingsfile") {
        s.SetFilePath(value);
    }
}

}  // namespace

void CCommandLine::RegisterOptions(CCommandLineParser& parser) {
    for (const OptionRow& row : kOptions) {
        parser.RegisterOption(row.name, row.takesValue, row.type);
    }
}

std::string CCommandLine::ReadSettingsFile(const std::string& commandLine) {
    CCommandLineParser parser;
    RegisterOptions(parser);
    parser.Parse(commandLine);
    return parser.Value("-settingsfile").value_or(std::string());
}

void CCommandLine::Apply(const std::string& commandLine) {
    CCommandLineParser parser;
    RegisterOptions(parser);
    parser.Parse(commandLine);
    for (size_t i = 0; i < parser.EntryCount(); ++i) {
        ApplyEntry(parser.EntryAt(i).name, parser.EntryAt(i).value);
    }
    CSettings& s = CSettings::Instance();
    s.SetUpdateUrl(CPathResolver::Instance().ReplaceCredentialVariables(s.UpdateUrl()));
}

// Walks the text with the parser's own word rules, so a value is found
// exactly where the parser would find it, even in a line it would reject.
std::vector<CCommandLine::Piece> CCommandLine::Split(const std::string& commandLine) {
    CCommandLineParser parser;
    RegisterOptions(parser);
    std::vector<Piece> pieces;
    size_t pos = 0;
    const auto skipSpaces = [&] {
        size_t next = commandLine.find_first_not_of(' ', pos);
        next = next == std::string::npos ? commandLine.size() : next;
        if (next > pos) {
            pieces.push_back({commandLine.substr(pos, next - pos), Piece::kSpace, false});
        }
        pos = next;
    };
    while (skipSpaces(), pos < commandLine.size()) {
        std::string word = CCommandLineParser::NextWord(commandLine.substr(pos), false);
        const CCommandLineParser::Definition* def = parser.FindDefinition(word);
        pos += word.size();
        const bool password = def && IsPasswordOption(def->name);
        if (!def || !def->takesValue || word.size() == def->name.size()) {
            pieces.push_back({std::move(word), Piece::kOption, password});
        } else {
            pieces.push_back({word.substr(0, def->name.size()), Piece::kOption, password});
            pieces.push_back({word.substr(def->name.size()), Piece::kValue, password});
        }
        if (!def || !def->takesValue || word.size() > def->name.size()) {
            continue;
        }
        skipSpaces();
        std::string value = CCommandLineParser::NextWord(commandLine.substr(pos), true);
        pos += value.size();
        if (!value.empty()) {
            pieces.push_back({std::move(value), Piece::kValue, password});
        }
    }
    return pieces;
}

std::string CCommandLine::MaskPasswords(const std::string& commandLine) {
    std::string out;
    for (const Piece& piece : Split(commandLine)) {
        out += piece.kind == Piece::kValue && piece.password ? kMask : piece.text;
    }
    return out;
}

std::vector<std::string> CCommandLine::OptionWords(const std::string& commandLine) {
    std::vector<std::string> words;
    for (Piece& piece : Split(commandLine)) {
        if (piece.kind == Piece::kOption) {
            words.push_back(std::move(piece.text));
        }
    }
    return words;
}

std::string CCommandLine::Join(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 1) {
            line += ' ';
        }
        const bool plain = !arg.empty() && arg.find_first_of(" \"") == std::string::npos;
        line += plain ? arg : CCommandLineParser::QuoteWord(arg);
    }
    return line;
}

}  // namespace kivora
