/*
 * Keeps the installed sections as name and version pairs in one vector, which is searched from the
 * front and filled from or saved to an XML file. The static read and write methods work on lists
 * passed to or returned from them, so they can be used without touching the shared instance.
 * Loading adds to what is there, so a caller that wants only the file's entries calls Clear()
 * first.
 */
#include "description/InstalledSections.h"

#include <optional>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/XmlDoc.h"
#include "description/VersionCompare.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {

CInstalledSections& CInstalledSections::Instance() {
    static CInstalledSections instance;
    return instance;
}

std::string CInstalledSections::ReadTextFile(const std::string& path) {
    const std::optional<std::string> read = File::ReadWholeFile(path, File::kFollowLinks);
    if (!read) {
        return {};
    }
    const std::string& bytes = *read;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return TextCodec::Utf16LeBytesToUtf8(bytes.substr(2));
    }
    const std::string text = bytes.substr(0, bytes.find('\0'));
    // The conversion serves only to count characters. With 200 bytes the limit is 200 / 2 - 20 =
    // 80: plain ASCII counts 200 and is kept, unmarked UTF-16 cut after one character counts 1 and
    // is dropped. The casts are signed because a file under 40 bytes has a negative limit, which
    // would wrap to a huge unsigned number.
    const std::u16string converted = TextCodec::Utf8ToUtf16(text);
    // A UTF-16 file without its mark ends at its first zero byte, long before
    // its real end: such a text is not used at all.
    if (static_cast<int64_t>(converted.size()) < static_cast<int64_t>(bytes.size()) / 2 - 20) {
        return {};
    }
    return text;
}

std::string CInstalledSections::SectionsFilePath(const RunState& run) {
    std::string name = "sections_%name%.xml";
    name.replace(name.find("%name%"), 6, run.settings.AppName());
    return run.paths.UpdaterFolder() + name;
}

SectionVersions CInstalledSections::ReadSectionsFile(const std::string& path) {
    SectionVersions entries;
    CXmlDoc doc;
    doc.SetDocument(ReadTextFile(path));
    if (!doc.FindElement("SECTIONS") || !doc.EnterElement()) {
        return entries;
    }
    while (static_cast<int>(entries.size()) < kCapacity && doc.FindElement("SECTION")) {
        entries.emplace_back(doc.GetAttribute("name"), doc.GetAttribute("version"));
    }
    return entries;
}

void CInstalledSections::LoadSectionsFile(const std::string& path) {
    for (auto& entry : ReadSectionsFile(path)) {
        // Reading limits one file to kCapacity; this check limits the total. With 1000 entries
        // already held, only 24 more are taken.
        if (Count() >= kCapacity) {
            break;
        }
        entries_.push_back(std::move(entry));
    }
}

std::string CInstalledSections::GetInstalledVersion(const std::string& name) const {
    const std::string lower = TextCodec::ToLower(name);
    for (const auto& [entryName, version] : entries_) {
        if (entryName == lower) {
            return version;
        }
    }
    return kUnknownVersion;
}

bool CInstalledSections::SetInstalledVersion(const std::string& name, const std::string& version) {
    const std::string lower = TextCodec::ToLower(name);
    // The search comes before the capacity check, so a full store can still change the version of
    // a section it knows. Of two entries with the same name, the first is the one changed, and
    // also the one GetInstalledVersion() finds.
    for (auto& [entryName, entryVersion] : entries_) {
        if (entryName == lower) {
            entryVersion = version;
            return true;
        }
    }
    if (Count() >= kCapacity) {
        return false;
    }
    entries_.emplace_back(lower, version);
    return true;
}

bool CInstalledSections::SaveSectionsFile(const std::string& path) const {
    // An empty store returns true here and leaves an existing file alone, whereas
    // WriteSectionsFile() called with no entries removes it.
    return entries_.empty() || WriteSectionsFile(path, entries_);
}

bool CInstalledSections::WriteSectionsFile(const std::string& path,
                                           const SectionVersions& entries) {
    if (entries.empty()) {
        // A file that is already gone counts as removed.
        return File::Unlink(path) || File::LastError().kind == FileError::kNotFound;
    }
    CXmlDoc doc;
    doc.SetDocument("<?xml version=\"1.0\" ?>");
    doc.AppendElement("SECTIONS");
    doc.EnterElement();
    for (const auto& [name, version] : entries) {
        doc.AppendElement("SECTION");
        doc.SetAttribute("name", name);
        doc.SetAttribute("version", version);
    }
    return File::ReplaceAtomically(path, doc.Text(), 0644);
}

}  // namespace kivora
