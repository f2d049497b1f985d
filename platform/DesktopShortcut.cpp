#include "platform/DesktopShortcut.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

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
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string EntryName(const ShortcutSpec& spec) {
    std::string stem = std::filesystem::path(spec.linkFile).stem().string();
    return stem.empty() ? std::filesystem::path(spec.target).filename().string() : stem;
}

}  // namespace

std::string DesktopShortcut::QuoteExecArgument(const std::string& argument) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return quote ? '"' + out + '"' : out;
}

std::string DesktopShortcut::Render(const ShortcutSpec& spec) {
    std::string exec = QuoteExecArgument(spec.target);
    for (const std::string& arg : spec.arguments) {
        exec += ' ' + QuoteExecArgument(arg);
    }
    // The Exec value is itself a string value: its backslashes are escaped again.
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeValue(EntryName(spec)) + "\n";
    text += "Exec=" + EscapeValue(exec) + "\n";
    if (!spec.description.empty()) {
        text += "Comment=" + EscapeValue(spec.description) + "\n";
    }
    if (!spec.workingDirectory.empty()) {
        text += "Path=" + EscapeValue(spec.workingDirectory) + "\n";
    }
    if (!spec.iconFile.empty() && spec.iconIndex >= 0) {
        text += "Icon=" + EscapeValue(spec.iconFile) + "\n";
    }
    text += "Terminal=false\n";
    return text;
}

bool DesktopShortcut::Create(const ShortcutSpec& spec) {
    if (spec.linkFile.empty() || spec.linkFile.size() > kMaxLinkPath) {
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path link = spec.linkFile;
    std::error_code ec;
    if (link.has_parent_path()) {
        fs::create_directories(link.parent_path(), ec);
    }
    const fs::path temp = link.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << Render(spec);
        if (!out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    chmod(temp.c_str(), 0755);
    fs::rename(temp, link, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace kivora
