// CLanguage: the text table. Every user-visible text is fetched by number;
// the built-in English table (numbers 10001-10209, resources/EnglishTexts.inc)
// is overridden text by text by a language file of the lng folder: an XML
// file with UPDATERLANGUAGE / INFO (LANGUAGE, VERSION, TRANSLATOR) / DATA,
// whose DATA children are named by the text keys.
//
// Threads: GetText() and the getters may be called from any thread; lookups
// are serialised by one lock because a lookup moves the language document's
// cursor. Loading and Clear() run on the start-up thread before other
// threads exist (or from the select-language dialog); they take the lock too.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/XmlDoc.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

struct LanguageFileEntry {
    std::string fileName;      // base name without folder and ".xml"
    std::string languageName;  // the file's LANGUAGE
};

class CLanguage {
  public:
    static constexpr const char* kRequiredVersion = "1.0.0.0";
    static constexpr const char* kDefaultName = "English (default)";
    static constexpr size_t kMaxListed = 128;

    static CLanguage& Instance();

    // The loaded file's text for `id`, else the built-in text; empty for a
    // number without a built-in text. "\n" in a file's text is a line break.
    std::string GetText(int id) const;

    // Loads one language file. `name` stands in for an empty LANGUAGE;
    // `showMessages` reports a too-old file to the user. False when the file
    // is missing, unreadable, lacks a header element or is too old; the
    // built-in texts apply then.
    bool LoadFile(const std::string& path, const std::string& name, bool showMessages);
    // Loads the known language file for a Windows language identifier.
    bool LoadForLanguageId(int languageId);
    // The start-up choice from the setting LANGUAGE: empty = the system's
    // language, "user" = ask (`askUser` shows the select-language dialog,
    // which sets LANGUAGE), anything else = that file of the lng folder.
    bool LoadAtStartUp(const std::function<void()>& askUser = {});
    void Clear() EXCLUDES(mutex_);

    std::string GetName() const;
    std::string GetVersion() const;
    std::string GetTranslator() const;

    // (file base name, LANGUAGE) of every loadable, new-enough "*.xml" file
    // in `folder`, at most 128, in file-name order. Clears the table.
    std::vector<LanguageFileEntry> ListLanguageFiles(const std::string& folder);

    // "<updater folder>lng/<base>.xml".
    static std::string LanguageFilePath(const std::string& base);
    // Name of the known language file for an identifier; empty for English
    // and unknown identifiers.
    static std::string KnownLanguageFor(int languageId);
    static std::string KeyOf(int id);
    static std::string BuiltInText(int id);

  private:
    CLanguage() = default;
    // Decodes a language file: UTF-16LE after FF FE, else 8-bit text (UTF-8
    // here); texts shorter than half the file's bytes less 20 count as empty.
    static std::u16string DecodeFile(const std::string& bytes);
    void ClearLocked() REQUIRES(mutex_);

    mutable Mutex mutex_;
    mutable CXmlDoc doc_ GUARDED_BY(mutex_);  // inside DATA when loaded_
    bool loaded_ GUARDED_BY(mutex_) = false;
    std::string name_ GUARDED_BY(mutex_) = kDefaultName;
    std::string version_ GUARDED_BY(mutex_);
    std::string translator_ GUARDED_BY(mutex_);
};

}  // namespace kivora
