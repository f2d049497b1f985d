/*
 * Answers text lookups by number from a built-in English table, overlaid by at most one parsed
 * language file. LoadAtStartUp and LoadForLanguageId pick a file name and pass it to LoadFile,
 * which empties the table, parses into a document of its own and moves that in only when the
 * header and version pass. GetText then searches it by the number's key and falls back to English
 * text by text, so a failed load leaves the English texts in use. `mutex_` guards the document and
 * the names.
 */
#include "lang/Language.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

#include "BuildConfig.h"
#include "core/DialogService.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/VersionOrder.h"
#include "lang/SystemLanguage.h"
#include "lang/TextId.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/MutexLock.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

struct BuiltIn {
    int id;
    const char* key;
    const char* text;
};

// FindBuiltIn does a binary search here, so the included list must stay in rising order of number.
constexpr BuiltIn kTexts[] = {
#define KIVORA_TEXT(number, key, text) {number, #key, text},
#include "resources/EnglishTexts.inc"
#undef KIVORA_TEXT
};

const BuiltIn* FindBuiltIn(int id) {
    auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                               [](const BuiltIn& entry, int wanted) { return entry.id < wanted; });
    return it != std::end(kTexts) && it->id == id ? it : nullptr;
}

// Unused places in `ids` are zero, which KnownLanguageFor skips; without that, identifier 0 would
// match the first row.
struct KnownLanguage {
    const char* name;
    int ids[10];
};

// The name is also the file's base name: 2055 gives german and so lng/german.xml. English has no
// row, which makes LoadForLanguageId stay with the built-in texts.
constexpr KnownLanguage kKnownLanguages[] = {
    {"czech", {1029}},
    {"danish", {1030}},
    {"dutch", {1043, 2067}},
    {"finnish", {1035}},
    {"french", {1036, 2060, 3084, 4108}},
    {"german", {1031, 2055, 3079}},
    {"greek", {1032}},
    {"hungarian", {1038}},
    {"icelandic", {1039}},
    {"italian", {1040, 2064}},
    {"norwegian", {1044, 2068}},
    {"polish", {1045}},
    {"portuguese", {1046}},
    {"russian", {1049}},
    {"slovak", {1051}},
    {"spanish", {1034, 2058, 3082}},
    {"swedish", {1053}},
    {"turkish", {1055}},
};

// There is no escape for the backslash itself: two of them before an n give one backslash and a
// line break. A backslash at the very end is kept.
std::string ReplaceLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A language named on the command line or in the settings is a file of the
// lng folder, never a path elsewhere.
bool IsPlainName(const std::string& base) {
    return !base.empty() && base.find('/') == std::string::npos && base != "." && base != "..";
}

// A file of `folder`, or a link that leads to one; not a link leading out.
bool StaysInFolder(const std::string& file, const std::string& folder) {
    const std::optional<std::string> target = FileTree::Canonical(file);
    return target && FileTree::SameFile(File::FolderOf(*target), folder);
}

// The name without its extension, and the extension with its dot: "a.xml"
// gives "a" and ".xml"; a name that only starts with a dot has none.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") {
        return {name, ""};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

CLanguage& CLanguage::Instance() {
    static CLanguage instance;
    return instance;
}

std::string CLanguage::KeyOf(int id) {
    const BuiltIn* entry = FindBuiltIn(id);
    return entry ? entry->key : std::string();
}

std::string CLanguage::BuiltInText(int id) {
    const BuiltIn* entry = FindBuiltIn(id);
    return entry ? entry->text : std::string();
}

std::string CLanguage::GetText(int id) const {
    const BuiltIn* entry = FindBuiltIn(id);
    if (!entry) {
        return {};
    }
    std::string text;
    {
        MutexLock lock(mutex_);
        if (loaded_) {
            // Lookups share one cursor, so each starts again from the first child of DATA,
            // wherever the one before stopped.
            doc_.RestartSearch();
            if (doc_.FindElement(entry->key)) {
                text = doc_.GetTextContent();
            }
            doc_.RestartSearch();
        }
    }
    // A key that is missing from the file and one with an empty text both arrive here as empty and
    // get the English text, which is returned without the line-break step.
    return text.empty() ? entry->text : ReplaceLineBreaks(text);
}

std::u16string CLanguage::DecodeFile(const std::string& bytes) {
    std::u16string text;
    size_t units = 0;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == 0) {
                break;
            }
            text += unit;
        }
        units = text.size();
    } else {
        // 8-bit text ends at its first zero byte, which is what rejects a
        // UTF-16 file without its byte-order mark.
        std::string narrow = bytes.substr(0, bytes.find('\0'));
        units = narrow.size();
        text = TextCodec::Utf8ToUtf16(narrow);
    }
    // Refuses a file whose text stops early at a zero. Of 1000 bytes at least 480 units must
    // remain: a full UTF-16 file has 499, while plain English text in UTF-16 without the mark
    // stops after one byte. Up to 41 bytes the limit is zero or less, so nothing is refused.
    const int64_t needed = static_cast<int64_t>(bytes.size()) / 2 - 20;
    return static_cast<int64_t>(units) >= needed ? text : std::u16string();
}

void CLanguage::ClearLocked() {
    loaded_ = false;
    name_.clear();
    version_.clear();
    translator_.clear();
    doc_.SetDocumentUtf16({});
}

void CLanguage::Clear() {
    MutexLock lock(mutex_);
    ClearLocked();
}

bool CLanguage::LoadFile(const std::string& path, const std::string& name, bool showMessages) {
    Clear();
    // Language files are small; a larger file is no language file.
    constexpr uint64_t kMaxLanguageFile = 4 * 1024 * 1024;
    const std::optional<std::string> read =
        File::ReadWholeFile(path, File::kFollowLinks, kMaxLanguageFile);
    if (!read) {
        MutexLock lock(mutex_);
        name_ = kDefaultName;
        return false;
    }
    CXmlDoc doc;
    doc.SetDocumentUtf16(DecodeFile(*read));
    std::string language, version, translator;
    bool header = doc.FindElement("UPDATERLANGUAGE") && doc.EnterElement() &&
                  doc.FindElement("INFO") && doc.EnterElement() && doc.FindElement("LANGUAGE");
    if (header) {
        language = doc.GetTextContent();
        // The search starts over so that VERSION may stand before LANGUAGE; TRANSLATOR is then
        // looked for from VERSION onwards.
        doc.RestartSearch();
        header = doc.FindElement("VERSION");
    }
    if (header) {
        version = doc.GetTextContent();
        header = doc.FindElement("TRANSLATOR");
    }
    if (header) {
        translator = doc.GetTextContent();
        // The document is left inside DATA, since GetText looks for its keys at that level.
        header = doc.LeaveElement() && doc.FindElement("DATA") && doc.EnterElement();
    }
    if (!header) {
        MutexLock lock(mutex_);
        name_ = kDefaultName;
        return false;
    }
    // Only the result 2, a file older than required, is refused; a newer one loads.
    if (CompareVersions(version, kRequiredVersion) == 2) {
        {
            // The lock ends with this block, before the dialog: held during ShowError, it would
            // make GetText calls on other threads wait. The version stays readable though the
            // file's texts are not used.
            MutexLock lock(mutex_);
            name_ = "english";
            version_ = version;
        }
        if (showMessages) {
            // The version is text from the file and may be long; cut to 64 bytes it leaves room
            // for the rest of the message.
            char message[512];
            std::snprintf(message, sizeof message,
                          "You are using a wrong version (%s) of the language file!\n"
                          "You should use version %s! Updater will now use default language "
                          "(English)",
                          version.substr(0, 64).c_str(), kRequiredVersion);
            ErrorDialogText dialog;
            dialog.caption = BuiltInText(IDS_ERROR_TITLE);
            dialog.heading = BuiltInText(IDS_ERROR_TITLE);
            dialog.explanation = message;
            dialog.okText = BuiltInText(IDS_GENERAL_OK);
            DialogService::Current().ShowError(dialog);
        }
        return false;
    }
    // The document, flag and names change under one lock, so another thread sees either no file or
    // the whole one.
    MutexLock lock(mutex_);
    doc_ = std::move(doc);
    loaded_ = true;
    name_ = language.empty() ? name : language;
    version_ = version;
    translator_ = translator;
    return true;
}

bool CLanguage::LoadForLanguageId(int languageId) {
    std::string known = KnownLanguageFor(languageId);
    if (!known.empty()) {
        return LoadFile(LanguageFilePath(known), known, true);
    }
    // Clear takes `mutex_` itself, so it must run before the lock below. False here just means
    // that no file is in use.
    Clear();
    MutexLock lock(mutex_);
    name_ = kDefaultName;
    translator_ = build::kDeveloperCredit;
    return false;
}

bool CLanguage::LoadAtStartUp(const std::function<void()>& askUser) {
    CSettings& settings = CSettings::Instance();
    if (settings.Language().empty()) {
        return LoadForLanguageId(SystemLanguage::Current());
    }
    if (settings.Language() == "user" && askUser) {
        askUser();
    }
    // Read again because `askUser` may have changed it. If it is still "user", it is taken as a
    // file name, lng/user.xml.
    const std::string language = settings.Language();
    if (!IsPlainName(language)) {
        Clear();
        MutexLock lock(mutex_);
        name_ = kDefaultName;
        return false;
    }
    return LoadFile(LanguageFilePath(language), language, true);
}

std::string CLanguage::GetName() const {
    MutexLock lock(mutex_);
    return name_;
}

std::string CLanguage::GetVersion() const {
    MutexLock lock(mutex_);
    return version_;
}

std::string CLanguage::GetTranslator() const {
    MutexLock lock(mutex_);
    return translator_;
}

std::vector<LanguageFileEntry> CLanguage::ListLanguageFiles(const std::string& folder) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files;
    for (const FolderEntry& entry : FileTree::List(folder).value_or(std::vector<FolderEntry>())) {
        const std::string extension = TextCodec::ToLower(SplitExtension(entry.name).second);
        const std::string path = base + entry.name;
        if (extension == ".xml" && FileTree::IsRegularFile(path) && StaysInFolder(path, folder)) {
            files.push_back(entry.name);
        }
    }
    std::sort(files.begin(), files.end());
    // Each file is read into a table of its own: listing must not replace
    // the texts in use.
    CLanguage probe;
    std::vector<LanguageFileEntry> list;
    for (const std::string& file : files) {
        if (list.size() >= kMaxListed) {
            break;
        }
        // Messages are off, so a too-old file is passed over in silence. With an empty `name`, a
        // file whose LANGUAGE is empty is listed with an empty language name.
        if (probe.LoadFile(base + file, "", false)) {
            list.push_back({SplitExtension(file).first, probe.GetName()});
        }
    }
    return list;
}

// An empty updater folder gives a path relative to the working directory. `base` is not checked
// here; LoadAtStartUp tests it with IsPlainName first.
std::string CLanguage::LanguageFilePath(const std::string& base) {
    std::string folder = CPathResolver::Instance().UpdaterFolder();
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder + "lng/" + base + ".xml";
}

std::string CLanguage::KnownLanguageFor(int languageId) {
    for (const KnownLanguage& language : kKnownLanguages) {
        for (int id : language.ids) {
            if (id != 0 && id == languageId) {
                return language.name;
            }
        }
    }
    return {};
}

}  // namespace kivora
