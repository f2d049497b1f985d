// The updater's 21 options: reading -settingsfile before the settings are
// loaded, applying the options to CSettings, and masking password values
// wherever the command line is shown or logged.
// Threads: main thread, during start-up.
#pragma once

#include <string>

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

    // The command line with the values of -ftppassword and -httppassword
    // replaced by kMask. Never throws, whatever the text.
    static std::string MaskPasswords(const std::string& commandLine);
    static constexpr const char* kMask = "********";

    // Joins program arguments into one command-line text; an argument that
    // is empty or holds a space is put in double quotes.
    static std::string Join(int argc, const char* const* argv);
};

}  // namespace kivora
