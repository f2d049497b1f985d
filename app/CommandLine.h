// The updater's 21 options: reading -settingsfile before the settings are
// loaded, applying the options to CSettings, and masking password values
// wherever the command line is shown or logged.
// Threads: main thread, during start-up.
#pragma once

#include <string>
#include <vector>

#include "app/CommandLineParser.h"

namespace kivora {

class CCommandLine {
  public:
    // Registers the options in their fixed order.
    static void RegisterOptions(CCommandLineParser& parser);

    // The -settingsfile value, or empty. Throws the parser's exceptions.
    static std::string ReadSettingsFile(const std::string& commandLine);

    // Stores every parsed option in CSettings, then replaces the credential
    // variables in the update-file location. Throws the parser's exceptions.
    static void Apply(const std::string& commandLine);

    // The command line with each whole value of -ftppassword and
    // -httppassword replaced by kMask, whatever its length. Never throws,
    // whatever the text.
    static std::string MaskPasswords(const std::string& commandLine);
    static constexpr const char* kMask = "********";

    // The words of the command line that stand as options of their own, as
    // typed; the values of options are not among them ("-applocation
    // -restore" gives only "-applocation"). Never throws.
    static std::vector<std::string> OptionWords(const std::string& commandLine);

    // Joins program arguments into one command-line text that the parser
    // splits back into the same values: an argument that is empty or holds a
    // space or a double quote is quoted with CCommandLineParser::QuoteWord().
    static std::string Join(int argc, const char* const* argv);

  private:
    // The command line cut into spaces, option words and values.
    struct Piece {
        enum Kind { kSpace, kOption, kValue };
        std::string text;
        Kind kind;
        bool password;  // belongs to a password option
    };
    static std::vector<Piece> Split(const std::string& commandLine);
};

}  // namespace kivora
