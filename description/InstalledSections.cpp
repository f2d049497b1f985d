#include "description/InstalledSections.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/VersionCompare.h"
#include "description/XmlDoc.h"
#include "platform/TextCodec.h"

namespace kivora {

CInstalledSections& CInstalledSections::Instance() {
    static CInstalledSections instance;
    return instance;
}

std::string CInstalledSections::ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        return TextCodec::Utf16LeBytesToUtf8(bytes.substr(2));
    }
    const std::string text = bytes.substr(0, bytes.find('\0'));
    const std::u16string converted = TextCodec::Utf8ToUtf16(text);
    // A UTF-16 file without its mark ends at its first zero byte, long before
    // its real end: such a text is not used at all.
    if (static_cast<int64_t>(converted.size()) < static_cast<int64_t>(bytes.size()) / 2 - 20) {
        return {};
    }
    return text;
}

std::string CInstalledSections::SectionsFilePath() {
    std::string name = "sections_%name%.xml";
    name.replace(name.find("%name%"), 6, CSettings::Instance().AppName());
    return CPathResolver::Instance().UpdaterFolder() + name;
}

void CInstalledSections::LoadSectionsFile(const std::string& path) {
    CXmlDoc doc;
    doc.SetDocument(ReadTextFile(path));
    if (!doc.FindElement("SECTIONS") || !doc.EnterElement()) {
        return;
    }
    while (doc.FindElement("SECTION")) {
        Append(doc.GetAttribute("name"), doc.GetAttribute("version"));
    }
}

void CInstalledSections::Append(const std::string& name, const std::string& version) {
    if (Count() < kCapacity) {
        entries_.emplace_back(name, version);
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
    if (entries_.empty()) {
        return true;
    }
    CXmlDoc doc;
    doc.SetDocument("<?xml version=\"1.0\" ?>");
    doc.AppendElement("SECTIONS");
    doc.EnterElement();
    for (const auto& [name, version] : entries_) {
        doc.AppendElement("SECTION");
        doc.SetAttribute("name", name);
        doc.SetAttribute("version", version);
    }
    // Written beside the target and renamed over it, so a failed write never
    // leaves half a file in place of the old one.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // Readable like a file the program writes directly.
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!doc.SaveToFile(temp) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace kivora
