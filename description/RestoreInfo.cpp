#include "description/RestoreInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "description/InstalledSections.h"
#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

std::string ValueText(const RegValue& value) {
    switch (value.type) {
        case RegType::Dword:
            return std::to_string(value.AsDword());
        case RegType::Binary:
            return TextCodec::ToHex(value.data);
        case RegType::String:
            break;
    }
    return value.data;
}

std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + CRestoreInfo::EscapeAttribute(value) + "\"";
}

void AppendUtf8(std::string& out, unsigned long code) {
    std::u16string one;
    if (code >= 0x10000) {
        code -= 0x10000;
        one += static_cast<char16_t>(0xD800 + (code >> 10));
        one += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        one += static_cast<char16_t>(code);
    }
    out += TextCodec::Utf16ToUtf8(one);
}

std::string DecodeEntities(const std::string& text) {
    static const std::map<std::string, char> named = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t semi = text[i] == '&' ? text.find(';', i) : std::string::npos;
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        std::string entity = text.substr(i + 1, semi - i - 1);
        if (auto it = named.find(entity); it != named.end()) {
            out += it->second;
        } else if (entity.size() > 1 && entity[0] == '#') {
            bool hex = entity[1] == 'x' || entity[1] == 'X';
            unsigned long code =
                std::strtoul(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            if (code == 0 || code > 0x10FFFF) {
                out += text[i];
                continue;
            }
            AppendUtf8(out, code);
        } else {
            out += text[i];
            continue;
        }
        i = semi;
    }
    return out;
}

// One start, end or empty element of the file. The restore information needs
// element names and attributes only, never text content.
struct Tag {
    std::string name;  // "/NAME" for an end tag
    std::map<std::string, std::string> attributes;
};

std::vector<Tag> Tokenise(const std::string& text) {
    std::vector<Tag> tags;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        if (text.compare(pos, 4, "<!--") == 0) {
            size_t end = text.find("-->", pos);
            pos = end == std::string::npos ? text.size() : end + 3;
            continue;
        }
        if (pos + 1 < text.size() && (text[pos + 1] == '?' || text[pos + 1] == '!')) {
            pos = text.find('>', pos);
            continue;
        }
        Tag tag;
        size_t i = pos + 1;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
               text[i] != '>' && !(text[i] == '/' && i > pos + 1)) {
            tag.name += text[i++];
        }
        for (;;) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            if (i >= text.size() || text[i] == '>' || text[i] == '/') {
                break;
            }
            std::string name;
            while (i < text.size() && text[i] != '=' && text[i] != '>' &&
                   !std::isspace(static_cast<unsigned char>(text[i]))) {
                name += text[i++];
            }
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            if (i >= text.size() || text[i] != '=') {
                continue;
            }
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
                break;
            }
            char quote = text[i++];
            size_t end = text.find(quote, i);
            if (end == std::string::npos) {
                return tags;
            }
            tag.attributes[name] = DecodeEntities(text.substr(i, end - i));
            i = end + 1;
        }
        size_t close = text.find('>', i);
        if (close == std::string::npos) {
            break;
        }
        bool empty = close > 0 && text[close - 1] == '/';
        tags.push_back(tag);
        if (empty && tag.name[0] != '/') {
            tags.push_back(Tag{"/" + tag.name, {}});
        }
        pos = close + 1;
    }
    return tags;
}

std::string AttributeOf(const Tag& tag, const char* name) {
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? std::string() : it->second;
}

RestoreActionPtr ActionFromTag(const Tag& tag) {
    const std::string type = AttributeOf(tag, "type");
    if (type == "copy") {
        return std::make_shared<CRestoreActionCopy>(
            AttributeOf(tag, "old"), AttributeOf(tag, "new"), AttributeOf(tag, "mirror") == "true");
    }
    if (type == "delete") {
        return std::make_shared<CRestoreActionDelete>(AttributeOf(tag, "location"));
    }
    if (type == "unregister") {
        return std::make_shared<CRestoreActionUnregister>(AttributeOf(tag, "file"));
    }
    if (type != "registry") {
        return nullptr;
    }
    const std::string key = AttributeOf(tag, "key");
    if (AttributeOf(tag, "existed") == "false") {
        return CRestoreActionRegistry::Missing(key);
    }
    const std::string valueType = AttributeOf(tag, "valuetype");
    const std::optional<std::string> bytes = TextCodec::FromHex(AttributeOf(tag, "data"));
    if ((valueType == "dword" || valueType == "binary") && bytes) {
        RegValue value{valueType == "dword" ? RegType::Dword : RegType::Binary, *bytes};
        if (value.type != RegType::Dword || bytes->size() == 4) {
            return std::make_shared<CRestoreActionRegistry>(key, value);
        }
    }
    return std::make_shared<CRestoreActionRegistry>(
        key, RegValue::FromString(AttributeOf(tag, "value")));
}

}  // namespace

std::string CRestoreInfo::EscapeAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Line ends and tabs would be normalised to spaces by an XML reader.
            case '\r':
                out += "&#13;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string CRestoreActionCopy::Line() const {
    return "<ACTION type=\"copy\"" + Attr("old", from) + Attr("new", to) +
           (mirror ? " mirror=\"true\"" : "") + " />";
}

std::string CRestoreActionDelete::Line() const {
    return "<ACTION type=\"delete\"" + Attr("location", path) + " />";
}

std::string CRestoreActionUnregister::Line() const {
    return "<ACTION type=\"unregister\"" + Attr("file", path) + " />";
}

CRestoreActionRegistry::CRestoreActionRegistry(std::string key, RegValue previous)
    : CRestoreActionRegistry(std::move(key), ValueText(previous), true, previous) {}

CRestoreActionRegistry::CRestoreActionRegistry(std::string key, std::string text, bool existed,
                                               RegValue previous)
    : key(std::move(key)),
      value(std::move(text)),
      existed(existed),
      previous(std::move(previous)) {}

std::shared_ptr<CRestoreActionRegistry> CRestoreActionRegistry::Missing(std::string key) {
    return std::shared_ptr<CRestoreActionRegistry>(
        new CRestoreActionRegistry(std::move(key), std::string(), false, RegValue{}));
}

std::string CRestoreActionRegistry::Line() const {
    std::string line = "<ACTION type=\"registry\"" + Attr("key", key) + Attr("value", value);
    if (!existed) {
        line += " existed=\"false\"";
    } else if (previous.type == RegType::Dword) {
        line += " valuetype=\"dword\"" + Attr("data", TextCodec::ToHex(previous.data));
    } else if (previous.type == RegType::Binary) {
        line += " valuetype=\"binary\"" + Attr("data", TextCodec::ToHex(previous.data));
    }
    return line + " />";
}

CRestoreActionList& CRestoreActionList::Run() {
    static CRestoreActionList list;
    return list;
}

bool CRestoreActionList::Add(RestoreActionPtr action) {
    if (!action) {
        return false;
    }
    std::lock_guard lock(mutex_);
    for (const RestoreActionPtr& old : actions_) {
        if (old->GetKind() != action->GetKind()) {
            continue;
        }
        switch (action->GetKind()) {
            case CRestoreActionBase::kCopy:
                if (static_cast<const CRestoreActionCopy&>(*old).to ==
                    static_cast<const CRestoreActionCopy&>(*action).to) {
                    return false;
                }
                break;
            case CRestoreActionBase::kDelete:
                if (static_cast<const CRestoreActionDelete&>(*old).path ==
                    static_cast<const CRestoreActionDelete&>(*action).path) {
                    return false;
                }
                break;
            case CRestoreActionBase::kRegistry:
                if (TextCodec::EqualsIgnoreCase(
                        static_cast<const CRestoreActionRegistry&>(*old).key,
                        static_cast<const CRestoreActionRegistry&>(*action).key)) {
                    return false;
                }
                break;
            case CRestoreActionBase::kUnregister:
                break;
        }
    }
    actions_.push_back(std::move(action));
    return true;
}

bool CRestoreActionList::CoversPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (const RestoreActionPtr& old : actions_) {
        if (old->GetKind() == CRestoreActionBase::kCopy &&
            static_cast<const CRestoreActionCopy&>(*old).to == path) {
            return true;
        }
        if (old->GetKind() == CRestoreActionBase::kDelete &&
            static_cast<const CRestoreActionDelete&>(*old).path == path) {
            return true;
        }
    }
    return false;
}

std::vector<RestoreActionPtr> CRestoreActionList::Actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

int CRestoreActionList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(actions_.size());
}

void CRestoreActionList::Clear() {
    std::lock_guard lock(mutex_);
    actions_.clear();
}

CRestoreInfo& CRestoreInfo::Instance() {
    static CRestoreInfo info;
    return info;
}

void CRestoreInfo::Clear() {
    version_.clear();
    sections_.clear();
    actions_.clear();
}

void CRestoreInfo::BuildRestoreInfo(
    const CRestoreActionList& run, const std::string& version,
    const std::vector<std::pair<std::string, std::string>>& sections) {
    Clear();
    version_ = version;
    sections_ = sections;
    actions_ = run.Actions();
}

std::string CRestoreInfo::Compose() const {
    const std::string crlf = "\r\n";
    std::string text = "<RESTOREINFO version=\"" + EscapeAttribute(version_) + "\">" + crlf;
    text += "  <SECTIONS>" + crlf;
    for (const auto& [name, version] : sections_) {
        text += "    <SECTION name=\"" + EscapeAttribute(name) + "\" version=\"" +
                EscapeAttribute(version) + "\" />" + crlf;
    }
    text += "  </SECTIONS>" + crlf + "  <ACTIONS>" + crlf;
    for (const RestoreActionPtr& action : actions_) {
        text += "    " + action->Line() + crlf;
    }
    text += "  </ACTIONS>" + crlf + "</RESTOREINFO>";
    return text;
}

bool CRestoreInfo::SaveRestoreInfo(const std::string& path) const {
    return AtomicFile::Write(path, "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(Compose()), 0600);
}

bool CRestoreInfo::LoadRestoreInfo(const std::string& path) {
    return LoadFromText(CInstalledSections::ReadTextFile(path));
}

bool CRestoreInfo::LoadFromText(const std::string& text) {
    Clear();
    std::vector<Tag> tags = Tokenise(text);
    size_t i = 0;
    while (i < tags.size() && tags[i].name != "RESTOREINFO") {
        ++i;
    }
    if (i == tags.size()) {
        return false;
    }
    version_ = AttributeOf(tags[i], "version");
    std::string container;  // the element we are inside: SECTIONS or ACTIONS
    for (++i; i < tags.size() && tags[i].name != "/RESTOREINFO"; ++i) {
        const Tag& tag = tags[i];
        if (tag.name == "SECTIONS" || tag.name == "ACTIONS") {
            container = tag.name;
        } else if (tag.name == "/SECTIONS" || tag.name == "/ACTIONS") {
            container.clear();
        } else if (container == "SECTIONS" && tag.name == "SECTION") {
            sections_.emplace_back(AttributeOf(tag, "name"), AttributeOf(tag, "version"));
        } else if (container == "ACTIONS" && tag.name == "ACTION") {
            if (RestoreActionPtr action = ActionFromTag(tag)) {
                actions_.push_back(std::move(action));
            }
        }
    }
    return true;
}

}  // namespace kivora
