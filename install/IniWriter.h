// Private-profile access for the INI actions and their backups. Sections and
// keys compare without regard to case; ';' starts a comment line; a write
// creates the file, the section and the key as needed, replaces an existing
// value and goes through a temporary file and a rename, so a failed write
// leaves the old file whole. A section, key or value that would change the
// file's structure (a line break, "]" in a section, "=" in a key) is refused.
//
// This small implementation stands in until the shared INI layer of the
// platform folder is available; the install code reaches INI files only
// through these two functions.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>

namespace kivora {

bool WriteIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);
std::optional<std::string> ReadIniValue(const std::string& file, const std::string& section,
                                        const std::string& key);

}  // namespace kivora
