/*
 * Drives the program's options from one table, whose rows say both how an option is parsed and
 * where its value goes. Reading the settings file name and applying the options each fill a fresh
 * parser from that table and parse the whole line, so mistakes surface as exceptions. Masking
 * passwords and listing option words use Split() instead, which cuts the text into pieces without
 * rejecting it. Joining turns program arguments into the single text the others take.
 */
#include "app/CommandLine.h"

#include <cstdlib>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

using P = CCommandLineParser;

// Gives options without a value something to call, so ApplyEntry() needs no null test.
void Ignore(CSettings&, const std::string&) {}

// What each option is parsed as and which setting its value goes to; the
// options without a value choose the run mode and are read by start-up.
struct OptionRow {
    const char* name;
    bool takesValue;
    P::ValueType type;
    void (*apply)(CSettings& settings, const std::string& value);
};

// A new option is added as a row here, and a secret one also in IsPasswordOption(). Row order
// matters once one name begins with another, because the parser's prefix match takes the last
// registered.
constexpr OptionRow kOptions[] = {
    {"-language", true, P::kText, [](CSettings& s, const std::string& v) { s.SetLanguage(v); }},
    {"-updatefile", true, P::kText, [](CSettings& s, const std::string& v) { s.SetUpdateUrl(v); }},
    {"-timeout", true, P::kInteger,
     [](CSettings& s, const std::string& v) { s.SetServerTimeout(std::atoi(v.c_str())); }},
    {"-appname", true, P::kText, [](CSettings& s, const std::string& v) { s.SetAppName(v); }},
    {"-appversion", true, P::kText, [](CSettings& s, const std::string& v) { s.SetAppVersion(v); }},
    {"-applocation", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetAppLocation(v); }},
    {"-approot", true, P::kText, [](CSettings& s, const std::string& v) { s.SetAppRoot(v); }},
    {"-mode", true, P::kText, [](CSettings& s, const std::string& v) { s.SetRunMode(v); }},
    {"-ftpusername", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetFtpUserName(v); }},
    {"-ftppassword", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetFtpPassword(v); }},
    {"-httpusername", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetHttpUserName(v); }},
    {"-httppassword", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetHttpPassword(v); }},
    {"-checkconnection", true, P::kBoolean,
     [](CSettings& s, const std::string& v) {
         s.SetCheckConnection(TextCodec::ToLower(v) == "true");
     }},
    {"-selfupdatelocation", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetSelfUpdate(v); }},
    {"-updateselector", true, P::kText,
     [](CSettings& s, const std::string& v) { s.SetUpdateSelector(v); }},
    {"-settingsfile", true, P::kText, [](CSettings& s, const std::string& v) { s.SetFilePath(v); }},
    {"-restore", false, P::kText, &Ignore},
    {"-proxysettings", false, P::kText, &Ignore},
    {"-service", false, P::kText, &Ignore},
    {"-log", false, P::kText, &Ignore},
    {"-checkforupdates", false, P::kText, &Ignore},
};

// Compares exactly, so it needs the registered name from a definition; a typed "-FtpPassword"
// would not match.
bool IsPasswordOption(const std::string& name) {
    return name == "-ftppassword" || name == "-httppassword";
}

void ApplyEntry(CSettings& settings, const std::string& name, const std::string& value) {
    for (const OptionRow& row : kOptions) {
        if (name == row.name) {
            row.apply(settings, value);
            return;
        }
    }
}

}  // namespace

void CCommandLine::RegisterOptions(CCommandLineParser& parser) {
    for (const OptionRow& row : kOptions) {
        parser.RegisterOption(row.name, row.takesValue, row.type);
    }
}

// Parses the whole line for this one value, so a mistake in another option already throws here,
// before any setting is applied.
std::string CCommandLine::ReadSettingsFile(const std::string& commandLine) {
    CCommandLineParser parser;
    RegisterOptions(parser);
    parser.Parse(commandLine);
    return parser.Value("-settingsfile").value_or(std::string());
}

void CCommandLine::Apply(const std::string& commandLine) {
    CCommandLineParser parser;
    RegisterOptions(parser);
    // Parsing finishes before the first setting changes, so a bad command line throws with
    // CSettings untouched.
    parser.Parse(commandLine);
    CSettings& s = CSettings::Instance();
    for (size_t i = 0; i < parser.EntryCount(); ++i) {
        ApplyEntry(s, parser.EntryAt(i).name, parser.EntryAt(i).value);
    }
    // Runs after the loop so that it works on the final location, wherever -updatefile stood in
    // the line or if it was not given.
    s.SetUpdateUrl(CPathResolver::Instance().ReplaceCredentialVariables(s.UpdateUrl()));
}

// Walks the text with the parser's own word rules, so a value is found
// exactly where the parser would find it, even in a line it would reject.
std::vector<CCommandLine::Piece> CCommandLine::Split(const std::string& commandLine) {
    CCommandLineParser parser;
    RegisterOptions(parser);
    // Joined in order, the pieces give back the exact input, which MaskPasswords() relies on. For
    // "-modesilent -log" they are "-mode", "silent", a space and "-log".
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
        // skipSpaces() has left pos on a non-space, so NextWord() trims nothing in front and the
        // word's length is the exact distance to advance.
        std::string word = CCommandLineParser::NextWord(commandLine.substr(pos), false);
        const CCommandLineParser::Definition* def = parser.FindDefinition(word);
        pos += word.size();
        const bool password = def && IsPasswordOption(def->name);
        // An unknown word, or one with text attached to an option without a value, such as
        // "-restorex", stays one piece, although Parse() would throw on it.
        if (!def || !def->takesValue || word.size() == def->name.size()) {
            pieces.push_back({std::move(word), Piece::kOption, password});
        } else {
            pieces.push_back({word.substr(0, def->name.size()), Piece::kOption, password});
            pieces.push_back({word.substr(def->name.size()), Piece::kValue, password});
        }
        // Only an option that takes a value and has none attached goes on to claim the next word.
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
        // In -ftppassword "a b" -log the value piece includes its quotes, so the result is
        // -ftppassword ******** -log.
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
        // An empty argument has to become a pair of quotes: otherwise it would vanish and the
        // option before it would take the following word as its value.
        const bool plain = !arg.empty() && arg.find_first_of(" \"") == std::string::npos;
        line += plain ? arg : CCommandLineParser::QuoteWord(arg);
    }
    return line;
}

}  // namespace kivora
