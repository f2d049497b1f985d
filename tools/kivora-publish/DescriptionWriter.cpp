#include "tools/kivora-publish/DescriptionWriter.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/TextCodec.h"

namespace kivora::publish {
namespace {

using Kind = ReleaseEntry::Kind;

// Attribute values are read with references decoded; names cannot hold
// "<", ">" or "&" (ReleaseTree refuses them), so only the quote is left.
std::string Attr(const std::string& value) {
    return TextCodec::ReplaceAll(value, "\"", "&quot;");
}

std::string Mode(uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

std::string Parent(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string App(const std::string& name) {
    return "%app%" + name;
}

std::string FileStart(const std::string& name, const std::string& kind, const std::string& extra) {
    return "    <FILE name=\"" + Attr(name) + "\" location=\"" + Attr(App(name)) +
           "\" check=\"state\" kind=\"" + kind + "\"" + extra + ">\n";
}

}  // namespace

std::string DescriptionWriter::Write(const Release& release) {
    return "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(Text(release));
}

std::string DescriptionWriter::Text(const Release& release) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<UPDATEINFO>\n  <GENERAL>\n";
    xml += "    <VERSION>" + release.version + "</VERSION>\n";
    xml += "    <APPNAME>" + release.appName + "</APPNAME>\n";
    xml += "    <PUBLISHED>" + release.published + "</PUBLISHED>\n";
    if (release.expires) {
        xml += "    <EXPIRES>" + *release.expires + "</EXPIRES>\n";
    }
    if (release.rollout) {
        xml += "    <ROLLOUT>" + std::to_string(*release.rollout) + "</ROLLOUT>\n";
    }
    xml +=
        "    <CHECKSEPARATELY>true</CHECKSEPARATELY>\n"
        "    <ENABLEROLLBACK>true</ENABLEROLLBACK>\n"
        "    <SELFUPDATE>false</SELFUPDATE>\n"
        "  </GENERAL>\n  <FILES>\n";
    xml += Removals(release);
    for (const ReleaseEntry& entry : release.entries) {
        if (entry.kind == Kind::kFolder) {
            xml += Folder(entry);
        }
    }
    size_t number = 0;
    for (const ReleaseEntry& entry : release.entries) {
        if (entry.kind == Kind::kFile) {
            xml += File(release, entry, ++number);
        }
    }
    for (const ReleaseEntry& entry : release.entries) {
        if (entry.kind == Kind::kLink) {
            xml += Link(entry);
        }
    }
    xml += "  </FILES>\n</UPDATEINFO>\n";
    return xml;
}

// What an earlier release had and this one has not in the same kind: a file
// or link where this release has none goes, and so does a folder where this
// release has no folder once it is empty (the user's own files keep it).
// Files and links first, each with the folders it leaves; then the folders
// on their own (an empty one), deepest first.
std::string DescriptionWriter::Removals(const Release& release) {
    std::set<std::string> filesOrLinks, folders;
    for (const ReleaseEntry& entry : release.entries) {
        (entry.IsFileOrLink() ? filesOrLinks : folders).insert(entry.name);
    }
    std::set<std::string, std::greater<>> goneFiles, goneFolders;
    for (const ReleaseEntry& entry : release.earlier) {
        if (entry.IsFileOrLink() && !filesOrLinks.count(entry.name)) {
            goneFiles.insert(entry.name);
        } else if (!entry.IsFileOrLink() && !folders.count(entry.name)) {
            goneFolders.insert(entry.name);
        }
    }
    std::string xml;
    for (const std::string& name : goneFiles) {
        xml += FileStart(name, "nofile", "") + "      <ACTION type=\"delete\"><LOCATION>" +
               App(name) + "</LOCATION></ACTION>\n";
        // The folders it leaves that this release has not: removed when
        // empty, so a folder with the user's own files in it stays (and
        // the check of its own record then finds nothing to do).
        for (std::string folder = Parent(name); !folder.empty(); folder = Parent(folder)) {
            if (goneFolders.count(folder)) {
                xml += "      <ACTION type=\"removefolder\"><LOCATION>" + App(folder) +
                       "</LOCATION></ACTION>\n";
            }
        }
        xml += "    </FILE>\n";
    }
    for (const std::string& name : goneFolders) {
        xml += FileStart(name, "nofolder", "") + "      <ACTION type=\"removefolder\"><LOCATION>" +
               App(name) + "</LOCATION></ACTION>\n    </FILE>\n";
    }
    return xml;
}

std::string DescriptionWriter::Folder(const ReleaseEntry& entry) {
    const std::string mode = Mode(entry.mode);
    return FileStart(entry.name, "folder", " mode=\"" + mode + "\"") +
           "      <ACTION type=\"folder\" mode=\"" + mode + "\"><LOCATION>" + App(entry.name) +
           "</LOCATION></ACTION>\n    </FILE>\n";
}

// The payload comes into a name of its own for each FILE (two files with the
// same bytes are two downloads, never one file written twice at once).
std::string DescriptionWriter::File(const Release& release, const ReleaseEntry& entry,
                                    size_t number) {
    const std::string mode = Mode(entry.mode);
    const std::string fetched = std::to_string(number) + "." + entry.sha256;
    return FileStart(entry.name, "file", " hash=\"" + entry.md5 + "\" mode=\"" + mode + "\"") +
           "      <ACTION type=\"download\" sha256=\"" + entry.sha256 + "\" size=\"" +
           std::to_string(entry.size) + "\"><LOCATION>" + release.baseUrl + "/" +
           PayloadPath(entry.sha256) + "</LOCATION><DESTINATION>" + fetched + "</DESTINATION>" +
           Deltas(release, entry) +
           "</ACTION>\n"
           "      <ACTION type=\"copy\" mode=\"" +
           mode + "\"><OLDLOCATION>%updatertemp%" + fetched + "</OLDLOCATION><NEWLOCATION>" +
           App(entry.name) + "</NEWLOCATION><OVERWRITE>true</OVERWRITE></ACTION>\n    </FILE>\n";
}

// Each patch names the bytes it applies to and the bytes it makes, so the
// updater can tell before fetching it whether it fits the installed file,
// and after applying it whether it made the file.
std::string DescriptionWriter::Deltas(const Release& release, const ReleaseEntry& entry) {
    std::string xml;
    for (const ReleaseEntry::Delta& delta : entry.deltas) {
        xml += "<DELTA base=\"" + delta.base + "\" sha256=\"" + delta.sha256 + "\" size=\"" +
               std::to_string(delta.size) + "\" result=\"" + entry.sha256 + "\" resultsize=\"" +
               std::to_string(entry.size) + "\"><LOCATION>" + release.baseUrl + "/" +
               PayloadPath(delta.sha256) + "</LOCATION></DELTA>";
    }
    return xml;
}

std::string DescriptionWriter::Link(const ReleaseEntry& entry) {
    return FileStart(entry.name, "link", " target=\"" + Attr(entry.target) + "\"") +
           "      <ACTION type=\"link\"><LOCATION>" + App(entry.name) + "</LOCATION><TARGET>" +
           entry.target + "</TARGET></ACTION>\n    </FILE>\n";
}

}  // namespace kivora::publish
