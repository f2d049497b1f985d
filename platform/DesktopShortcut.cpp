/*
 * Turns a ShortcutSpec into the text of a desktop entry and writes it to disk. Create() checks the
 * path, makes the parent folders and hands the text from Render() to File::ReplaceAtomically().
 * The command line passes through two layers, first QuoteExecArgument() for each argument and then
 * EscapeValue() for the whole line, and that order must stay.
 */
#include "platform/DesktopShortcut.h"

#include <filesystem>

#include "platform/File.h"

namespace kivora {
namespace {

// Values of the entry are single lines: line breaks would start new keys.
std::string EscapeValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by an n in the input is not read back as a line
            // break.
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string EntryName(const ShortcutSpec& shortcut) {
    std::string stem = std::filesystem::path(shortcut.linkFile).stem().string();
    // "/a/Player.desktop" gives "Player". Render() may be called without a link file, and the
    // target's file name then serves.
    return stem.empty() ? std::filesystem::path(shortcut.target).filename().string() : stem;
}

}  // namespace

std::string DesktopShortcut::QuoteExecArgument(const std::string& argument) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    // An empty argument needs its quotes, or it would vanish from the command line.
    bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
        // A single percent sign starts a field code in Exec, so it is doubled with or without
        // quotes: 100% becomes 100%%.
        if (c == '%') {
            out += '%';
        }
    }
    return quote ? '"' + out + '"' : out;
}

std::string DesktopShortcut::Render(const ShortcutSpec& shortcut) {
    std::string exec = QuoteExecArgument(shortcut.target);
    for (const std::string& arg : shortcut.arguments) {
        exec += ' ' + QuoteExecArgument(arg);
    }
    // The Exec value is itself a string value: its backslashes are escaped again.
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeValue(EntryName(shortcut)) + "\n";
    // For the argument a$b the quoting gives "a\$b" and this step "a\\$b"; a reader undoes the two
    // layers in reverse.
    text += "Exec=" + EscapeValue(exec) + "\n";
    if (!shortcut.description.empty()) {
        text += "Comment=" + EscapeValue(shortcut.description) + "\n";
    }
    if (!shortcut.workingDirectory.empty()) {
        text += "Path=" + EscapeValue(shortcut.workingDirectory) + "\n";
    }
    // A negative index leaves the icon out, even when a file is named.
    if (!shortcut.iconFile.empty() && shortcut.iconIndex >= 0) {
        text += "Icon=" + EscapeValue(shortcut.iconFile) + "\n";
    }
    text += "Terminal=false\n";
    return text;
}

bool DesktopShortcut::Create(const ShortcutSpec& shortcut) {
    if (shortcut.linkFile.empty() || shortcut.linkFile.size() > kMaxLinkPath) {
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path link = shortcut.linkFile;
    std::error_code ec;
    if (link.has_parent_path()) {
        // The error is not looked at here: if the folder is still missing, the write below fails
        // and reports it.
        fs::create_directories(link.parent_path(), ec);
    }
    return File::ReplaceAtomically(shortcut.linkFile, Render(shortcut), 0755);
}

}  // namespace kivora
