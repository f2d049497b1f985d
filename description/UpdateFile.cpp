/*
 * Turns an update description into the model that the rest of a run works from. ParseUpdateFile
 * and ParseUpdateBytes refuse oversized input, have it decrypted or decoded into a CXmlDoc, and
 * let a Reader walk that document once. The Reader fills the model through its fields and Add
 * methods, but puts event actions into the process-wide CEventTable. The first structural error is
 * logged and ends the walk with false, and the model then keeps what was read so far. The reading
 * rules have to be set before parsing.
 */
#include "description/UpdateFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "BuildConfig.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/XmlDoc.h"
#include "description/DeltaElements.h"
#include "description/DescriptionCipher.h"
#include "description/DescriptionSignature.h"
#include "description/EventTable.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr const char* kParseError = "UPDATEFILE PARSE ERROR: ";
// The limits on constants, features and menu items stop the reading without an error; what follows
// them in the document is left out.
constexpr size_t kMaxConstants = 1024;
constexpr int kMaxFeatures = 5;
constexpr int kMaxPopupItems = 10;
// Constants may refer to earlier constants, so a few lines of description
// could expand without bound; expansion stops at this much growth in total.
constexpr size_t kExpansionBudget = size_t{64} << 20;

// Text without leading digits gives 0 and trailing text is ignored, so "12px" is 12. The clamp
// keeps a long wider than int from wrapping: 3000000000 becomes 2147483647.
int ToInt(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Only a leading slash counts; a path with a drive letter is taken as relative.
bool IsRooted(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// "ver" and "%ver" become "%ver%"; "%ver%" stays.
std::string ConstantName(std::string name) {
    if (name[0] != '%') {
        name.insert(0, "%");
    }
    size_t next = name.find('%', 1);
    // find gives npos when there is no second '%', which also differs from the last index. A '%'
    // inside the name is not enough: "a%b" becomes "%a%b%".
    if (next != name.size() - 1) {
        name += '%';
    }
    return name;
}

// Looks for each word anywhere in the text, so separators and order do not matter and unknown
// words are ignored: "ReadOnly, Hidden" gives 0x1 | 0x2 = 0x3.
uint32_t AttributeFlags(const std::string& value) {
    static constexpr struct {
        const char* word;
        uint32_t flag;
    } kWords[] = {{"readonly", 0x1},
                  {"hidden", 0x2},
                  {"system", 0x4},
                  {"archive", 0x20},
                  {"compressed", 0x800}};
    const std::string lower = TextCodec::ToLower(value);
    uint32_t flags = 0;
    for (const auto& w : kWords) {
        if (lower.find(w.word) != std::string::npos) {
            flags |= w.flag;
        }
    }
    return flags;
}

// Permission bits written in octal ("755", "0644"); anything else is no mode.
std::optional<uint32_t> ModeBits(const std::string& value) {
    // These tests let strtoul see nothing but one to five octal digits. "0755" gives 493; "77777"
    // passes here but is dropped below, being above 07777.
    if (value.empty() || value.size() > 5 ||
        value.find_first_not_of("01234567") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long bits = std::strtoul(value.c_str(), nullptr, 8);
    return bits <= 07777 ? std::optional<uint32_t>(static_cast<uint32_t>(bits)) : std::nullopt;
}

// Exact comparison, so the caller lower-cases first. Any other text, "false" included, gives 1,
// the value Clear sets as well.
int CloseMode(const std::string& value) {
    static constexpr struct {
        const char* text;
        int mode;
    } kModes[] = {
        {"true", 0}, {"restart", 2}, {"restartsystem", 3}, {"restartsystemapp", 4}, {"user", 5}};
    for (const auto& m : kModes) {
        if (value == m.text) {
            return m.mode;
        }
    }
    return 1;
}

// Case matters here; SW_SHOWNORMAL and every unknown word give 1.
int ShowCommand(const std::string& value) {
    if (value == "SW_SHOWMAXIMIZED") {
        return 3;
    }
    return value == "SW_SHOWMINNOACTIVE" ? 7 : 1;
}

}  // namespace

// Walks one description document into the model. Every container is looked
// up from the start of UPDATEINFO and every child from the start of its
// parent, unless a value has to follow another one.
class CUpdateFile::Reader {
  public:
    // Document and model are held by reference and must outlive the reader. Paths come from the
    // process-wide resolver.
    Reader(CXmlDoc& doc, CUpdateFile& model, const std::string& popupBitmapsName)
        : doc_(doc),
          model_(model),
          paths_(CPathResolver::Instance()),
          popupBitmapsName_(popupBitmapsName) {}

    // Constants come first because later values are expanded with them. The readers share the
    // cursor of doc_, and each must leave it at the level of UPDATEINFO, or the next Open would
    // search in the wrong element; on failure that no longer matters, as reading stops.
    bool Read() {
        doc_.RestartSearch();
        if (!doc_.FindElement("UPDATEINFO")) {
            return Fail("updateinfo node not found");
        }
        doc_.EnterElement();
        ReadConstants();
        ReadHtmlMessage();
        if (!ReadGeneral()) {
            return false;
        }
        ReadFeatures();
        bool ok = ReadFiles() && ReadIni() && ReadRegistry();
        if (ok) {
            // Events go into the process-wide table at once. They are read only after files, INI
            // and registry items have passed, but a failure after this point leaves them in the
            // table.
            ReadEvents();
            ok = ReadPopupMenu() && ReadShortcuts();
        }
        if (ok) {
            ReadSections();
        }
        // A refused replacement leaves its text unexpanded and reading goes on, so the document is
        // turned down here, once, at the end.
        if (ok && exhausted_) {
            return Fail("constants expand beyond the size limit");
        }
        return ok;
    }

  private:
    bool Fail(const std::string& what) {
        CLog::Instance().Write(kParseError + what);
        return false;
    }

    // Finds a container of UPDATEINFO and enters it.
    bool Open(const char* name) {
        // An element that cannot be entered counts as absent, just as a missing one does; except
        // for GENERAL the callers then carry on with nothing read.
        doc_.RestartSearch();
        if (!doc_.FindElement(name)) {
            return false;
        }
        return doc_.EnterElement();
    }

    // Raw content of a child searched from the first child of the parent.
    std::optional<std::string> Child(const char* name) {
        // Starting over makes the order of siblings irrelevant. The cursor stays on the element
        // found, which Next and Attribute then work from.
        doc_.RestartSearch();
        return Next(name);
    }

    // Raw content of a child searched after the current element.
    std::optional<std::string> Next(const char* name) {
        if (!doc_.FindElement(name)) {
            return std::nullopt;
        }
        return doc_.GetRawContent();
    }

    std::string Value(const char* name, const std::string& fallback = {}) {
        // The fallback applies only when the element is absent; one that is there but empty gives
        // an empty text, which ToInt for example turns into 0.
        std::optional<std::string> raw = Child(name);
        return raw ? Expand(*raw) : Expand(fallback);
    }

    // Asks for the element, not for content: an empty element passes. Sets out only on success.
    bool Required(const char* name, const char* error, std::string& out) {
        std::optional<std::string> raw = Child(name);
        if (!raw) {
            return Fail(error);
        }
        out = Expand(*raw);
        return true;
    }

    // The two helpers differ in what they do with unexpected text: "yes" is true here and false in
    // FalseDefault, so each falls back to its default.
    bool TrueDefault(const std::optional<std::string>& raw) {
        return !raw || TextCodec::ToLower(Expand(*raw)) != "false";
    }
    bool FalseDefault(const std::optional<std::string>& raw) {
        return raw && TextCodec::ToLower(Expand(*raw)) == "true";
    }

    std::string Attribute(const char* name) { return Expand(doc_.GetAttribute(name)); }

    // Constants in definition order, then the path variables.
    std::string Expand(std::string text) {
        // Constant names start with '%', so a text without one can skip the loop. A replaced value
        // may itself name a constant defined later, since the loop goes on to that one with the
        // new text.
        if (text.find('%') != std::string::npos) {
            for (const auto& [name, value] : model_.Constants()) {
                text = ReplaceAll(std::move(text), name, value);
            }
        }
        return paths_.ExpandPathVariables(text);
    }

    // Replaces one constant while the growth budget lasts; a replacement
    // that would pass it stops every further expansion.
    std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
        const size_t count = TextCodec::Count(text, from);
        if (count == 0) {
            return text;
        }
        const size_t growth = to.size() > from.size() ? to.size() - from.size() : 0;
        // Dividing instead of multiplying keeps the comparison free of overflow, and the test for
        // zero growth protects the division. Example: "%v%" used four times with a value of 10
        // bytes grows by 7 each, 28 in total.
        if (growth != 0 && count > budget_ / growth) {
            // The budget itself is not touched, so a smaller replacement later may still be made;
            // the flag is what makes Read fail.
            exhausted_ = true;
            return text;
        }
        budget_ -= growth * count;
        return TextCodec::ReplaceAll(text, from, to);
    }

    void ReadConstants() {
        if (!Open("CONSTANTS")) {
            return;
        }
        while (doc_.FindElement("CONSTANT") && model_.Constants().size() < kMaxConstants) {
            std::string name = doc_.GetAttribute("name");
            // Expanded when defined, so earlier constants are already resolved in the stored
            // value. The name is taken raw, and an entry without a name or value is skipped.
            std::string value = Attribute("value");
            if (!name.empty() && !value.empty()) {
                model_.AddConstant(ConstantName(std::move(name)), std::move(value));
            }
        }
        doc_.LeaveElement();
    }

    void ReadHtmlMessage() {
        if (!Open("HTMLMESSAGE")) {
            return;
        }
        model_.pageAddress = Value("URL");
        model_.pageTime = ToInt(Value("TIME", "0"));
        doc_.LeaveElement();
    }

    bool ReadGeneral() {
        if (!Open("GENERAL")) {
            return Fail("general information node not found");
        }
        // VERSION is the only child whose absence fails the description; the others have defaults.
        // The early return skips LeaveElement, which costs nothing because Read stops as well.
        if (!Required("VERSION", "general information -> version not found", model_.version)) {
            return false;
        }
        model_.agreementText = Value("LICENSE");
        model_.closeMode = CloseMode(TextCodec::ToLower(Value("CLOSEAPPLICATION", "false")));
        model_.checkSeparately = FalseDefault(Child("CHECKSEPARATELY"));
        model_.enableRollback = FalseDefault(Child("ENABLEROLLBACK"));
        model_.showErrors = TrueDefault(Child("SHOWERRORS"));
        model_.selfUpdate = TrueDefault(Child("SELFUPDATE"));
        model_.resumeDownloads = TrueDefault(Child("RESUMEDOWNLOADS"));
        model_.forceUpdate = FalseDefault(Child("FORCEUPDATE"));
        if (!ReadRollout()) {
            return false;
        }
        doc_.LeaveElement();
        return true;
    }

    // A mistyped share must not offer a release to everyone (or to nobody)
    // unnoticed: anything but a whole number 0..100 refuses the description.
    bool ReadRollout() {
        const std::optional<std::string> raw = Child("ROLLOUT");
        if (!raw) {
            // The model keeps its value, 100 after Clear, which offers the release to everyone.
            return true;
        }
        const size_t begin = raw->find_first_not_of(" \t\r\n");
        const size_t end = raw->find_last_not_of(" \t\r\n");
        const std::string text =
            begin == std::string::npos ? std::string() : raw->substr(begin, end - begin + 1);
        // Length and digits are tested before std::stoi, which would throw on an empty or overlong
        // number. "007" is 7 and "100" passes; "101", "-5" and "50%" fail. The text is not
        // expanded, so the name of a constant is refused too.
        if (text.empty() || text.size() > 3 ||
            text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 100) {
            return Fail("general information -> rollout is not a whole percentage 0-100");
        }
        model_.rollout = std::stoi(text);
        return true;
    }

    void ReadFeatures() {
        if (!Open("FEATURES")) {
            return;
        }
        for (int i = 0; i < kMaxFeatures && doc_.FindElement("FEATURE"); ++i) {
            doc_.EnterElement();
            Feature feature{Value("TEXT"), Value("LINK")};
            // Back to the level of the FEATURE elements, so that the next search finds the
            // following one.
            doc_.LeaveElement();
            model_.AddFeature(std::move(feature));
        }
        doc_.LeaveElement();
    }

    bool ReadFiles() {
        if (!Open("FILES")) {
            return true;
        }
        while (doc_.FindElement("FILE")) {
            CFileData file;
            file.name = Attribute("name");
            file.location = Attribute("location");
            file.version = Attribute("version");
            file.date = Attribute("date");
            file.hash = Attribute("hash");
            file.check = Attribute("check");
            file.section = Attribute("section");
            file.kind = TextCodec::ToLower(Attribute("kind"));
            // Left unexpanded, as the TARGET of a link action is.
            file.target = doc_.GetAttribute("target");
            file.mode = ModeBits(doc_.GetAttribute("mode"));
            doc_.EnterElement();
            while (doc_.FindElement("ACTION")) {
                // The attributes must be read before EnterElement, because from then on the cursor
                // is among the children of ACTION.
                std::string type = TextCodec::ToLower(Attribute("type"));
                std::string sha256 = TextCodec::ToLower(Attribute("sha256"));
                const std::optional<uint32_t> mode = ModeBits(doc_.GetAttribute("mode"));
                const std::string size = Attribute("size");
                doc_.EnterElement();
                bool ok = ReadFileAction(type, std::move(sha256), mode, file);
                doc_.LeaveElement();
                // With ok true and the type "download", ReadFileAction has appended an action, so
                // back() is valid. Up to 18 digits fit a 64-bit integer, so std::stoll cannot
                // overflow. A malformed size is ignored rather than failing the description.
                if (ok && type == "download" && !size.empty() && size.size() <= 18 &&
                    size.find_first_not_of("0123456789") == std::string::npos) {
                    file.actions.back().size = std::stoll(size);
                }
                if (!ok) {
                    return false;
                }
            }
            doc_.LeaveElement();
            model_.AddFile(std::move(file));
        }
        doc_.LeaveElement();
        return true;
    }

    bool ReadFileAction(const std::string& type, std::string sha256, std::optional<uint32_t> mode,
                        CFileData& file) {
        const std::optional<FileActionKind> kind = FileAction::KindOf(type);
        if (!kind) {
            // An unknown type is passed over without an action and without failing the
            // description.
            return true;
        }
        FileAction action;
        action.type = *kind;
        action.mode = mode;
        bool ok = true;
        switch (*kind) {
            case FileActionKind::kDownload:
                // Signed descriptions vouch for every payload they name.
                if (sha256.empty() && model_.readingRules.payloadHashRequired) {
                    // Fails the whole description, whereas AddPopupBitmaps only leaves out the
                    // bitmap in the same situation.
                    return Fail("file download sha256 not found");
                }
                action.sha256 = std::move(sha256);
                ReadDownload(action);
                break;
            case FileActionKind::kCopy:
                ok =
                    Required("OLDLOCATION", "file copy old location not found",
                             action.oldLocation) &&
                    Required("NEWLOCATION", "file copy new location not found", action.newLocation);
                action.overwrite = ok && FalseDefault(Child("OVERWRITE"));
                break;
            case FileActionKind::kDelete:
                ok = Required("LOCATION", "file delete location not found", action.location);
                action.askUser = ok && FalseDefault(Child("ASKUSER"));
                break;
            case FileActionKind::kRun:
                ok = Required("LOCATION", "file run (execute) location not found", action.location);
                action.parameters = ok ? Value("PARAMETERS") : std::string();
                // Any text but "false" means waiting here, while OVERWRITE and ASKUSER above need
                // "true".
                action.wait = ok && TextCodec::ToLower(Value("WAIT", "false")) != "false";
                break;
            case FileActionKind::kUnzip:
                ok =
                    Required("LOCATION", "file unzip location not found", action.location) &&
                    Required("DESTINATION", "file unzip destination not found", action.destination);
                break;
            case FileActionKind::kSetFileAttr: {
                ok =
                    Required("LOCATION", "file set attributes location not found", action.location);
                std::optional<std::string> raw = Child("ATTRIBUTES");
                // 0x80 is used only when ATTRIBUTES is absent; a text without a known word gives
                // 0.
                action.attributes = raw ? AttributeFlags(Expand(*raw)) : 0x80;
                break;
            }
            case FileActionKind::kRegister:
                ok = Required("LOCATION", "file register location not found", action.location);
                // ASKUSER has to follow LOCATION: the search goes on from there.
                action.askUser = ok && TrueDefault(Next("ASKUSER"));
                break;
            case FileActionKind::kLink: {
                if (!Required("LOCATION", "file link location not found", action.location)) {
                    return false;
                }
                // The target is the link's own text, not expanded: a path
                // variable would turn a relative target into another one.
                std::optional<std::string> target = Child("TARGET");
                // Unlike Required, this refuses an empty element as well.
                if (!target || target->empty()) {
                    return Fail("file link target not found");
                }
                action.target = std::move(*target);
                break;
            }
            case FileActionKind::kFolder:
                ok = Required("LOCATION", "file folder location not found", action.location);
                break;
            case FileActionKind::kRemoveFolder:
                ok = Required("LOCATION", "file remove folder location not found", action.location);
                break;
        }
        if (!ok) {
            return false;
        }
        file.actions.push_back(std::move(action));
        return true;
    }

    void ReadDownload(FileAction& action) {
        // Collects every LOCATION in document order as a source. The first one alone gives the
        // file name used when DESTINATION is absent, empty or a folder.
        doc_.RestartSearch();
        while (std::optional<std::string> raw = Next("LOCATION")) {
            action.sources.push_back(paths_.ReplaceCredentialVariables(Expand(*raw)));
        }
        const std::string name =
            action.sources.empty() ? std::string() : CPathResolver::LastPart(action.sources[0]);
        // The callback gives delta locations the same expansion as the sources.
        action.deltas = DeltaElements::Read(doc_, [this](const std::string& location) {
            return paths_.ReplaceCredentialVariables(Expand(location));
        });
        const std::string& temp = paths_.UpdaterTempFolder();
        std::optional<std::string> raw = Child("DESTINATION");
        std::string value = raw ? Expand(*raw) : std::string();
        if (value.empty()) {
            action.destination = temp + name;
            return;
        }
        // A relative destination lands under the updater's temporary folder.
        if (!IsRooted(value)) {
            value = paths_.ExpandPathVariables(temp + value);
        }
        // A last part without an extension names a folder.
        if (CPathResolver::LastPart(value).find('.') == std::string::npos) {
            // With the name app.zip, "out" becomes the temporary folder plus "out/app.zip". A file
            // name without a dot is taken for a folder too: "bin/tool" ends as "bin/tool/app.zip".
            if (value.back() != '/') {
                value += '/';
            }
            value += name;
        }
        action.destination = std::move(value);
    }

    bool ReadIni() {
        if (!Open("INI")) {
            return true;
        }
        while (doc_.FindElement("ITEM")) {
            doc_.EnterElement();
            CIniData ini;
            // The chain stops at the first missing value, so one line is logged, and one
            // incomplete item refuses the description.
            bool ok = Required("LOCATION", "ini location not found", ini.location) &&
                      Required("GROUP", "ini group not found", ini.group) &&
                      Required("KEY", "ini key not found", ini.key) &&
                      Required("VALUE", "ini value not found", ini.value);
            doc_.LeaveElement();
            if (!ok) {
                return false;
            }
            model_.AddIni(std::move(ini));
        }
        doc_.LeaveElement();
        return true;
    }

    bool ReadRegistry() {
        if (!Open("REGISTRY")) {
            return true;
        }
        while (doc_.FindElement("ITEM")) {
            CRegistryData item;
            item.type = TextCodec::ToLower(doc_.GetAttribute("type"));
            // Unknown or missing types are stored as "string", so the model holds one of three
            // texts.
            if (item.type != "binary" && item.type != "dword") {
                item.type = "string";
            }
            doc_.EnterElement();
            bool ok = Required("KEY", "registry key not found", item.key) &&
                      Required("VALUE", "registry value not found", item.value);
            doc_.LeaveElement();
            if (!ok) {
                return false;
            }
            model_.AddRegistry(std::move(item));
        }
        doc_.LeaveElement();
        return true;
    }

    void ReadEvents() {
        static constexpr struct {
            const char* element;
            int slot;
        } kMoments[] = {
            {"ONNEWVERSION", EVENT_ONNEWVERSION},
            {"ONNONEWVERSION", EVENT_ONNONEWVERSION},
            {"BEFOREHTMLMESSAGE", EVENT_BEFOREHTMLMESSAGE},
            {"AFTERHTMLMESSAGE", EVENT_AFTERHTMLMESSAGE},
            {"BEFORELICENSE", EVENT_BEFORELICENSE},
            {"AFTERLICENSE", EVENT_AFTERLICENSE},
            {"BEFORESELECTUPDATE", EVENT_BEFORESELECTSECTIONS},
            {"AFTERSELECTUPDATE", EVENT_AFTERSELECTSECTIONS},
            {"BEFOREDOWNLOAD", EVENT_BEFOREDOWNLOAD},
            {"AFTERDOWNLOAD", EVENT_AFTERDOWNLOAD},
            {"BEFOREINSTALL", EVENT_BEFOREINSTALL},
            {"AFTERINSTALL", EVENT_AFTERINSTALL},
            {"BEFOREROLLBACK", EVENT_BEFOREROLLBACK},
            {"AFTERROLLBACK", EVENT_AFTERROLLBACK},
            {"ONCLOSE", EVENT_ONCLOSE},
        };
        if (!Open("EVENTS")) {
            return;
        }
        for (const auto& moment : kMoments) {
            doc_.RestartSearch();
            if (!doc_.FindElement(moment.element)) {
                continue;
            }
            doc_.EnterElement();
            // The actions are appended to what the slot holds; nothing here empties it, so parsing
            // twice without clearing the table doubles them.
            CEventData& slot = CEventTable::Instance().Slot(moment.slot);
            while (doc_.FindElement("ACTION")) {
                // Compared as written, so unlike the type of a file action its case matters.
                std::string type = doc_.GetAttribute("type");
                doc_.EnterElement();
                std::optional<EventAction> action = ReadEventAction(type);
                doc_.LeaveElement();
                if (action) {
                    slot.actions.push_back(std::move(*action));
                }
            }
            doc_.LeaveElement();
        }
        doc_.LeaveElement();
    }

    // Event values are taken as written; only a run action's location and
    // parameters get the path variables.
    std::optional<EventAction> ReadEventAction(const std::string& type) {
        EventAction action;
        auto raw = [&](const char* name) { return Child(name).value_or(std::string()); };
        if (type == EventAction::kRun) {
            doc_.RestartSearch();
            action.location = paths_.ExpandPathVariables(Next("LOCATION").value_or(""));
            // Next searches on from LOCATION, so PARAMETERS written before it are not found.
            // Constants are not replaced in either.
            action.parameters = paths_.ExpandPathVariables(Next("PARAMETERS").value_or(""));
        } else if (type == EventAction::kSetMode) {
            action.mode = raw("MODE");
        } else if (type == EventAction::kCloseApplication) {
            action.title = raw("TITLE");
            action.fileName = raw("FILENAME");
            std::optional<std::string> ask = Child("ASKUSER");
            action.askUser = !ask || TextCodec::ToLower(*ask) != "false";
        } else if (type == EventAction::kShowNotifier) {
            action.title = raw("TITLE");
            action.description = raw("DESCRIPTION");
        } else if (type != EventAction::kClose && type != EventAction::kSkipNextTask &&
                   type != EventAction::kStartNextTask) {
            // The three types tested above carry no values and go on to the end; anything else is
            // dropped by ReadEvents.
            return std::nullopt;
        }
        action.type = type;
        return action;
    }

    bool ReadPopupMenu() {
        if (!Open("POPUPMENU")) {
            return true;
        }
        for (int i = 0; i < kMaxPopupItems && doc_.FindElement("ITEM"); ++i) {
            doc_.EnterElement();
            PopupItem item;
            bool ok = Required("TEXT", "popup text not found", item.text);
            if (ok) {
                item.location = Value("LOCATION");
                item.parameters = Value("PARAMETERS");
                item.bitmap = Value("BITMAP");
                // Attribute reads the element the cursor is on, which is BITMAP because it was the
                // last one searched; a Value call in between would break this. Without a bitmap
                // the cursor is elsewhere, hence the test.
                item.bitmapSha256 =
                    item.bitmap.empty() ? std::string() : TextCodec::ToLower(Attribute("sha256"));
            }
            doc_.LeaveElement();
            if (!ok) {
                return false;
            }
            model_.AddPopup(std::move(item));
        }
        doc_.LeaveElement();
        // Needs all items in the model, as it goes through their bitmaps.
        AddPopupBitmaps();
        return true;
    }

    // The bitmaps of the tray menu are fetched like the files of the update.
    void AddPopupBitmaps() {
        CFileData bitmaps;
        bitmaps.name = popupBitmapsName_;
        bitmaps.check = "hash";
        for (int i = 0; i < model_.PopupCount(); ++i) {
            const std::string& bitmap = model_.Popup(i).bitmap;
            if (bitmap.empty()) {
                continue;
            }
            FileAction download;
            download.type = FileAction::kDownload;
            download.sha256 = model_.Popup(i).bitmapSha256;
            if (download.sha256.empty() && model_.readingRules.payloadHashRequired) {
                CLog::Instance().Write("UPDATEFILE: popup bitmap without sha256 left out: " +
                                       bitmap);
                continue;
            }
            download.sources.push_back(bitmap);
            download.destination = paths_.UpdaterTempFolder() + CPathResolver::LastPart(bitmap);
            bitmaps.actions.push_back(std::move(download));
        }
        // Added even when no bitmap was found, with an empty action list.
        model_.AddFile(std::move(bitmaps));
    }

    bool ReadShortcuts() {
        // Open is not used because askuser is an attribute of SHORTCUTS itself and has to be read
        // before entering it. Without the element askBeforeShortcuts stays unset, as Clear leaves
        // it.
        doc_.RestartSearch();
        if (!doc_.FindElement("SHORTCUTS")) {
            return true;
        }
        model_.askBeforeShortcuts = TextCodec::ToLower(doc_.GetAttribute("askuser")) != "false";
        doc_.EnterElement();
        while (doc_.FindElement("SHORTCUT")) {
            doc_.EnterElement();
            CShortcutData link;
            bool ok = Required("TARGETFILE", "shortcut targetfile not found", link.targetFile) &&
                      Required("LINKFILE", "shortcut linkfile not found", link.linkFile);
            if (ok) {
                link.workingDirectory = Value("WORKINGDIRECTORY");
                link.parameters = Value("PARAMETERS");
                link.description = Value("DESCRIPTION");
                link.iconFile = Value("ICONFILE");
                link.iconIndex = ToInt(Value("ICONINDEX", "0"));
                link.showCommand = ShowCommand(Value("SHOWMODE", "SW_SHOWNORMAL"));
            }
            doc_.LeaveElement();
            if (!ok) {
                return false;
            }
            model_.AddShortcut(std::move(link));
        }
        doc_.LeaveElement();
        return true;
    }

    // Sections at any depth form one list, a parent before its children;
    // walked without recursion because nesting depth comes from the file.
    void ReadSections() {
        if (!Open("SECTIONS")) {
            return;
        }
        // The stack holds the names of the open elements, starting with an empty name for SECTIONS
        // itself, so each push goes with one EnterElement and each pop with one LeaveElement. For
        // A containing B, followed by C: A gets the parent "", B gets "A", B and A are popped in
        // turn, and C gets "" again. Popping the first entry leaves SECTIONS and ends the loop.
        std::vector<std::string> parents{std::string()};
        for (;;) {
            if (doc_.FindElement("SECTION")) {
                CSectionData section;
                section.name = Attribute("name");
                section.title = Attribute("title");
                section.version = Attribute("version");
                section.description = Attribute("description");
                section.url = Attribute("url");
                section.parent = parents.back();
                section.check = TextCodec::ToLower(Attribute("check")) != "false";
                section.enabled = TextCodec::ToLower(Attribute("enabled")) != "false";
                section.selected = section.check;
                parents.push_back(section.name);
                model_.AddSection(std::move(section));
                doc_.EnterElement();
                continue;
            }
            parents.pop_back();
            doc_.LeaveElement();
            if (parents.empty()) {
                return;
            }
        }
    }

    CXmlDoc& doc_;
    CUpdateFile& model_;
    CPathResolver& paths_;
    const std::string popupBitmapsName_;
    // One budget for the whole document, since a Reader is made for each parse.
    size_t budget_ = kExpansionBudget;
    bool exhausted_ = false;
};

std::optional<FileActionKind> FileAction::KindOf(const std::string& type) {
    static const std::pair<const char*, FileActionKind> kNames[] = {
        {"download", FileActionKind::kDownload}, {"copy", FileActionKind::kCopy},
        {"delete", FileActionKind::kDelete},     {"run", FileActionKind::kRun},
        {"unzip", FileActionKind::kUnzip},       {"setfileattr", FileActionKind::kSetFileAttr},
        {"register", FileActionKind::kRegister}, {"link", FileActionKind::kLink},
        {"folder", FileActionKind::kFolder},     {"removefolder", FileActionKind::kRemoveFolder},
    };
    // Exact comparison; ReadFiles passes the type lower-cased.
    for (const auto& [name, kind] : kNames) {
        if (type == name) {
            return kind;
        }
    }
    return std::nullopt;
}

CUpdateFile& CUpdateFile::Instance() {
    static CUpdateFile instance;
    return instance;
}

// The values set here are the defaults the reader relies on, since it leaves a field alone when
// its container is absent. readingRules is reset as well, so the key and the hash rule have to be
// set after this call and before parsing. Actions in CEventTable are not touched, and pointers
// handed out by the Add methods become invalid.
void CUpdateFile::Clear() {
    files_.clear();
    sections_.clear();
    inis_.clear();
    registries_.clear();
    shortcuts_.clear();
    features_.clear();
    popups_.clear();
    constants_.clear();
    version.clear();
    agreementText.clear();
    pageAddress.clear();
    pageTime = 0;
    closeMode = 1;
    checkSeparately = false;
    enableRollback = false;
    showErrors = true;
    selfUpdate = true;
    resumeDownloads = true;
    forceUpdate = false;
    rollout = 100;
    askBeforeShortcuts.reset();
    createShortcuts = true;
    fetch = {};
    readingRules = {};
}

CFileData* CUpdateFile::AddFile(CFileData data) {
    // Each entry has its own allocation, so the returned pointer stays valid while the list grows,
    // until Clear; the model remains the owner. The Add methods below work the same way.
    files_.push_back(std::make_unique<CFileData>(std::move(data)));
    return files_.back().get();
}

CSectionData* CUpdateFile::AddSection(CSectionData data) {
    sections_.push_back(std::make_unique<CSectionData>(std::move(data)));
    return sections_.back().get();
}

CIniData* CUpdateFile::AddIni(CIniData data) {
    inis_.push_back(std::make_unique<CIniData>(std::move(data)));
    return inis_.back().get();
}

CRegistryData* CUpdateFile::AddRegistry(CRegistryData data) {
    registries_.push_back(std::make_unique<CRegistryData>(std::move(data)));
    return registries_.back().get();
}

CShortcutData* CUpdateFile::AddShortcut(CShortcutData data) {
    shortcuts_.push_back(std::make_unique<CShortcutData>(std::move(data)));
    return shortcuts_.back().get();
}

bool CUpdateFile::IsTooLarge(const std::string& path) {
    const std::optional<FileStatus> status = File::Stat(path);
    // A file that cannot be examined is not called too large; if it cannot be read either, parsing
    // fails on the empty document instead. A file of exactly the limit passes.
    return status && static_cast<uint64_t>(status->size) > kMaxDescriptionBytes;
}

bool CUpdateFile::ParseUpdateFile(const std::string& path, const std::string& popupBitmapsName) {
    const std::string name = CPathResolver::LastPart(path);
    CLog::Instance().Write("Start parsing " + name);
    if (IsTooLarge(path)) {
        return RefuseTooLarge(name);
    }
    CXmlDoc doc;
    LoadDescriptionText(path, doc, readingRules.decryptionKey);
    return ParseDocument(doc, name, popupBitmapsName);
}

bool CUpdateFile::ParseUpdateBytes(std::string_view bytes, const std::string& fileName,
                                   const std::string& popupBitmapsName) {
    CLog::Instance().Write("Start parsing " + fileName);
    if (bytes.size() > kMaxDescriptionBytes) {
        return RefuseTooLarge(fileName);
    }
    CXmlDoc doc;
    LoadDescriptionBytes(bytes, doc, readingRules.decryptionKey);
    return ParseDocument(doc, fileName, popupBitmapsName);
}

bool CUpdateFile::RefuseTooLarge(const std::string& fileName) {
    CLog::Instance().Write(kTooLargeError);
    CLog::Instance().Write(fileName + " NOT succesfully parsed");
    return false;
}

bool CUpdateFile::ParseDocument(CXmlDoc& doc, const std::string& fileName,
                                const std::string& popupBitmapsName) {
    const bool parsed = Reader(doc, *this, popupBitmapsName).Read();
    CLog::Instance().Write(fileName + (parsed ? " succesfully parsed" : " NOT succesfully parsed"));
    return parsed;
}

void CUpdateFile::LoadDescriptionText(const std::string& path, CXmlDoc& doc,
                                      const std::string& decryptionKey) {
    std::optional<std::string> bytes =
        File::ReadWholeFile(path, File::kFollowLinks, kMaxDescriptionBytes);
    if (!bytes) {
        // An unreadable file becomes an empty document, so the reader reports a missing updateinfo
        // node.
        doc.SetDocumentUtf16({});
        return;
    }
    LoadDescriptionBytes(*bytes, doc, decryptionKey);
}

void CUpdateFile::LoadDescriptionBytes(std::string_view bytes, CXmlDoc& doc,
                                       const std::string& decryptionKey) {
    std::u16string text;
    if (DescriptionCipher::IsEncrypted(bytes)) {
        std::optional<std::u16string> plain = DescriptionCipher::Decrypt(
            bytes,
            decryptionKey.empty() ? std::string(build::kDefaultDescriptionKey) : decryptionKey);
        // Failed decryption leaves the text empty and is not logged here; it shows as a missing
        // updateinfo node.
        if (plain) {
            text = std::move(*plain);
            // find gives npos when there is no zero character, and min then keeps the full length.
            text.resize(std::min(text.size(), text.find(u'\0')));
        }
    } else {
        // Unencrypted bytes are read as UTF-16 little-endian with or without the mark.
        if (bytes.starts_with("\xFF\xFE")) {
            bytes.remove_prefix(2);
        }
        text.reserve(bytes.size() / 2);
        // Pairs the bytes low one first: 3C 00 becomes U+003C, '<'. A single byte left over at the
        // end is dropped, and a zero unit ends the text.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == 0) {
                break;
            }
            text += unit;
        }
    }
    doc.SetDocumentUtf16(std::move(text));
}

}  // namespace kivora
