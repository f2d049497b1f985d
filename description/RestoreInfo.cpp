/*
 * Holds the undo steps of a run and converts them to and from the text of the restore file.
 * Actions gather in CRestoreActionList; BuildRestoreInfo() takes them over without the updater's
 * own, and Compose() writes each through its Line(). LoadFromText() goes the other way and
 * rebuilds them with ActionAt(), so a change to the attributes in a Line() needs the matching
 * change there. Building and loading both clear the object first.
 */
#include "description/RestoreInfo.h"

#include <cstdio>
#include <optional>

#include "core/XmlDoc.h"
#include "description/InstalledSections.h"
#include "platform/File.h"
#include "platform/MutexLock.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// Gives the readable form for the "value" attribute: a number in decimal, binary data in
// hexadecimal, a string as it is. The exact bytes of the first two travel separately in "data".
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

// The leading space lets the results be joined directly after the element name or one another. The
// quotes are required: LoadFromText() rejects the whole file over one unquoted value.
std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + CRestoreInfo::EscapeAttribute(value) + "\"";
}

// The ACTION element at the cursor of `doc`; nothing for an unknown type.
RestoreActionPtr ActionAt(const CXmlDoc& doc) {
    auto attribute = [&doc](const char* name) { return doc.GetAttribute(name); };
    const std::string type = attribute("type");
    if (type == "copy") {
        return std::make_shared<CRestoreActionCopy>(attribute("old"), attribute("new"),
                                                    attribute("mirror") == "true");
    }
    if (type == "delete") {
        return std::make_shared<CRestoreActionDelete>(attribute("location"));
    }
    if (type == "folder") {
        const std::string mode = attribute("mode");
        // One to four octal digits keep the value within 07777 and give stoul() nothing it could
        // throw on. "755" becomes 493, which is 0755; "0x1ed" or "75555" drops the action just as
        // an unknown type does.
        if (mode.empty() || mode.size() > 4 ||
            mode.find_first_not_of("01234567") != std::string::npos) {
            return nullptr;
        }
        return std::make_shared<CRestoreActionFolder>(
            attribute("location"), static_cast<uint32_t>(std::stoul(mode, nullptr, 8)));
    }
    if (type == "unregister") {
        return std::make_shared<CRestoreActionUnregister>(attribute("file"));
    }
    if (type != "registry") {
        return nullptr;
    }
    const std::string key = attribute("key");
    // This comes first because a value that did not exist has no type or bytes to restore; any
    // "data" beside it is ignored.
    if (attribute("existed") == "false") {
        return CRestoreActionRegistry::Missing(key, attribute("createdkey"));
    }
    const std::string valueType = attribute("valuetype");
    const std::optional<std::string> bytes = TextCodec::FromHex(attribute("data"));
    if ((valueType == "dword" || valueType == "binary") && bytes) {
        RegValue value{valueType == "dword" ? RegType::Dword : RegType::Binary, *bytes};
        // A number needs exactly 4 bytes: data="01000000" is taken as a dword, while data="0100"
        // has only 2 and falls through to the string made from "value". Records without
        // "valuetype" take that same path.
        if (value.type != RegType::Dword || bytes->size() == 4) {
            return std::make_shared<CRestoreActionRegistry>(key, value);
        }
    }
    return std::make_shared<CRestoreActionRegistry>(key, RegValue::FromString(attribute("value")));
}

}  // namespace

std::string CRestoreInfo::EscapeAttribute(const std::string& text) {
    std::string out;
    // Each input character is handled once, so the ampersands that the replacements add are not
    // escaped again: a&"b becomes a&amp;&quot;b.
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

std::string CRestoreActionFolder::Line() const {
    char octal[8];
    // The mask drops the file type bits, so 040755 is written as "755". It also keeps the text to
    // four digits at most, which is what ActionAt() accepts and what fits the buffer.
    std::snprintf(octal, sizeof octal, "%o", mode & 07777);
    return "<ACTION type=\"folder\"" + Attr("location", path) + Attr("mode", octal) + " />";
}

std::string CRestoreActionUnregister::Line() const {
    return "<ACTION type=\"unregister\"" + Attr("file", path) + " />";
}

CRestoreActionRegistry::CRestoreActionRegistry(std::string key, RegValue previous)
    : CRestoreActionRegistry(std::move(key), ValueText(previous), true, previous, {}) {}

CRestoreActionRegistry::CRestoreActionRegistry(std::string key, std::string text, bool existed,
                                               RegValue previous, std::string createdKey)
    : key(std::move(key)),
      value(std::move(text)),
      existed(existed),
      previous(std::move(previous)),
      createdKey(std::move(createdKey)) {}

std::shared_ptr<CRestoreActionRegistry> CRestoreActionRegistry::Missing(std::string key,
                                                                        std::string createdKey) {
    // make_shared() cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<CRestoreActionRegistry>(new CRestoreActionRegistry(
        std::move(key), std::string(), false, RegValue{}, std::move(createdKey)));
}

std::string CRestoreActionRegistry::Line() const {
    // A string value gets neither "valuetype" nor "data", and ActionAt() reads it back from
    // "value" alone. A missing value is written with an empty "value" and is known by
    // existed="false".
    std::string line = "<ACTION type=\"registry\"" + Attr("key", key) + Attr("value", value);
    if (!existed) {
        line += " existed=\"false\"";
        if (!createdKey.empty()) {
            line += Attr("createdkey", createdKey);
        }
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
    // The lock covers both the search and the append; otherwise two threads could each find no
    // duplicate and add the same action.
    MutexLock lock(mutex_);
    for (const RestoreActionPtr& old : actions_) {
        // Only actions of the same kind are compared, which the casts below rely on. A delete and
        // a copy for one path can therefore both be in the list.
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
            case CRestoreActionBase::kFolder:
                if (static_cast<const CRestoreActionFolder&>(*old).path ==
                    static_cast<const CRestoreActionFolder&>(*action).path) {
                    return false;
                }
                break;
            case CRestoreActionBase::kUnregister:
                // Unregister actions are not checked for duplicates: the same library added twice
                // is listed twice.
                break;
        }
    }
    actions_.push_back(std::move(action));
    return true;
}

std::vector<RestoreActionPtr> CRestoreActionList::Actions() const {
    MutexLock lock(mutex_);
    // The caller gets a copy of the list and can go through it without the lock while other
    // threads add. The actions themselves are shared, which works because they are immutable.
    return actions_;
}

int CRestoreActionList::Count() const {
    MutexLock lock(mutex_);
    return static_cast<int>(actions_.size());
}

void CRestoreActionList::Clear() {
    MutexLock lock(mutex_);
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
    // Actions() returned a copy, so moving pointers out of it leaves the run's own list whole for
    // a rollback.
    for (RestoreActionPtr& action : run.Actions()) {
        if (!action->Own()) {
            actions_.push_back(std::move(action));
        }
    }
}

std::string CRestoreInfo::Compose() const {
    const std::string crlf = "\r\n";
    std::string text = "<RESTOREINFO version=\"" + EscapeAttribute(version_) + "\">" + crlf;
    text += "  <SECTIONS>" + crlf;
    for (const auto& [name, version] : sections_) {
        text += "    <SECTION name=\"" + EscapeAttribute(name) + "\" version=\"" +
                EscapeAttribute(version) + "\" />" + crlf;
    }
    // Both containers are written even when they have no entries.
    text += "  </SECTIONS>" + crlf + "  <ACTIONS>" + crlf;
    for (const RestoreActionPtr& action : actions_) {
        text += "    " + action->Line() + crlf;
    }
    text += "  </ACTIONS>" + crlf + "</RESTOREINFO>";
    return text;
}

bool CRestoreInfo::SaveRestoreInfo(const std::string& path) const {
    // The mark FF FE makes ReadTextFile() decode the file as UTF-16LE. Without it the text would
    // end at the first zero byte, right after the opening "<".
    return File::ReplaceAtomically(path, "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(Compose()),
                                   0600);
}

bool CRestoreInfo::LoadRestoreInfo(const std::string& path) {
    // A missing file gives an empty text, in which RESTOREINFO is not found, so the result is
    // false.
    return LoadFromText(CInstalledSections::ReadTextFile(path));
}

bool CRestoreInfo::LoadFromText(const std::string& text) {
    Clear();
    CXmlDoc doc;
    doc.SetDocument(text);
    // The writer quotes every value: an element that is not written so did
    // not come from it, and a value cut at a space could name another path.
    if (!doc.FindElement("RESTOREINFO") || !doc.AttributesQuoted()) {
        return false;
    }
    version_ = doc.GetAttribute("version");
    doc.EnterElement();
    bool clean = true;
    if (doc.FindElement("SECTIONS") && doc.EnterElement()) {
        // `clean` is tested first, so reading stops at the first element with an unquoted value.
        // That element has already been added by then; the Clear() at the end removes it with the
        // rest.
        while (clean && doc.FindElement("SECTION")) {
            clean = doc.AttributesQuoted();
            sections_.emplace_back(doc.GetAttribute("name"), doc.GetAttribute("version"));
        }
        doc.LeaveElement();
    }
    // The search for SECTIONS has moved the cursor, or run to the end if there is none; starting
    // again lets ACTIONS be found in either case.
    doc.RestartSearch();
    if (clean && doc.FindElement("ACTIONS") && doc.EnterElement()) {
        while (clean && doc.FindElement("ACTION")) {
            clean = doc.AttributesQuoted();
            // A null action is left out without touching `clean`, so one unknown type does not
            // cost the remaining actions.
            if (RestoreActionPtr action = ActionAt(doc)) {
                actions_.push_back(std::move(action));
            }
        }
    }
    if (!clean) {
        Clear();
    }
    return clean;
}

}  // namespace kivora
