// CUpdateFile: the in-memory model of one update description, filled once per
// run by ParseUpdateFile() on the check-version thread and read afterwards by
// one task at a time and the user interface. Tables keep document order;
// records live as long as the model (pointers to them stay valid).
//
// Instance() is the model of the process's own run, which start-up hands to
// the engine inside RunState; only start-up and the windows still call it
// (the windows are handed no run state yet). The engine's floors use the
// model they are handed (the layer check refuses Instance() there).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "description/FetchSize.h"
#include "description/UpdateRecords.h"

namespace kivora {

class CXmlDoc;

class CUpdateFile {
  public:
    // Descriptions (and sequence redirections and SelfUpdate.xml) larger than
    // this, counted in file bytes before decoding or decrypting, are refused
    // before parsing: "UPDATEFILE PARSE ERROR: description larger than 16 MiB".
    static constexpr uint64_t kMaxDescriptionBytes = uint64_t{16} << 20;
    static constexpr const char* kTooLargeError =
        "UPDATEFILE PARSE ERROR: description larger than 16 MiB";

    static CUpdateFile& Instance();
    // A model of its own (a test's run, or a second check).
    CUpdateFile() = default;

    // How the next parse reads: the key of encrypted descriptions
    // (UPDATEINFO/KEY; empty means the build's key), and whether every
    // payload must name its sha256 (a description signing key is in force).
    // Set by the caller before each parse; Clear() puts the defaults back.
    struct ReadingRules {
        std::string decryptionKey;
        bool payloadHashRequired = false;
    };
    ReadingRules readingRules;
    // True when the file at `path` is larger than kMaxDescriptionBytes.
    static bool IsTooLarge(const std::string& path);

    // Loads and parses a description file into the model; logs its outcome
    // ("Start parsing ...", parse errors, "... succesfully parsed"). The
    // file entry that fetches the tray menu's pictures is named
    // `popupBitmapsName`: a display text, which the caller takes from the
    // language table (the model knows no display texts).
    bool ParseUpdateFile(const std::string& path, const std::string& popupBitmapsName);
    // The same for the bytes of a description file; `fileName` names it in
    // the log.
    bool ParseUpdateBytes(std::string_view bytes, const std::string& fileName,
                          const std::string& popupBitmapsName);

    // Gives `doc` the document text of a description file: plain UTF-16LE
    // (byte-order mark optional, up to the first zero) or the "enc"
    // container, decrypted with `decryptionKey` (empty: the build's key). A
    // file that cannot be read or decoded, or is too large, gives an empty
    // document. Used by the sequence check as well.
    static void LoadDescriptionText(const std::string& path, CXmlDoc& doc,
                                    const std::string& decryptionKey);
    static void LoadDescriptionBytes(std::string_view bytes, CXmlDoc& doc,
                                     const std::string& decryptionKey);
    // Empties every table and restores the defaults (tests reuse the instance).
    void Clear();

    int FileCount() const { return static_cast<int>(files_.size()); }
    CFileData* File(int i) const { return files_.at(i).get(); }
    CFileData* AddFile(CFileData data);

    int SectionCount() const { return static_cast<int>(sections_.size()); }
    CSectionData* Section(int i) const { return sections_.at(i).get(); }
    CSectionData* AddSection(CSectionData data);

    int IniCount() const { return static_cast<int>(inis_.size()); }
    CIniData* Ini(int i) const { return inis_.at(i).get(); }
    CIniData* AddIni(CIniData data);

    int RegistryCount() const { return static_cast<int>(registries_.size()); }
    CRegistryData* Registry(int i) const { return registries_.at(i).get(); }
    CRegistryData* AddRegistry(CRegistryData data);

    int ShortcutCount() const { return static_cast<int>(shortcuts_.size()); }
    CShortcutData* Shortcut(int i) const { return shortcuts_.at(i).get(); }
    CShortcutData* AddShortcut(CShortcutData data);

    int FeatureCount() const { return static_cast<int>(features_.size()); }
    const Feature& GetFeature(int i) const { return features_.at(i); }
    void AddFeature(Feature f) { features_.push_back(std::move(f)); }

    int PopupCount() const { return static_cast<int>(popups_.size()); }
    const PopupItem& Popup(int i) const { return popups_.at(i); }
    void AddPopup(PopupItem p) { popups_.push_back(std::move(p)); }

    // Constants as (%name%, value) pairs in definition order.
    const std::vector<std::pair<std::string, std::string>>& Constants() const { return constants_; }
    void AddConstant(std::string name, std::string value) {
        constants_.emplace_back(std::move(name), std::move(value));
    }

    std::string version;
    std::string agreementText;
    std::string pageAddress;
    int pageTime = 0;
    int closeMode = 1;
    bool checkSeparately = false;
    bool enableRollback = false;
    bool showErrors = true;
    bool selfUpdate = true;
    bool resumeDownloads = true;
    bool forceUpdate = false;
    // GENERAL/ROLLOUT: the percentage of installations offered this release.
    int rollout = 100;
    std::optional<bool> askBeforeShortcuts;  // set only when SHORTCUTS is present
    bool createShortcuts = true;
    FetchSize fetch;  // set by the check, after the parse

  private:
    class Reader;

    bool ParseDocument(CXmlDoc& doc, const std::string& fileName,
                       const std::string& popupBitmapsName);
    static bool RefuseTooLarge(const std::string& fileName);

    std::vector<std::unique_ptr<CFileData>> files_;
    std::vector<std::unique_ptr<CSectionData>> sections_;
    std::vector<std::unique_ptr<CIniData>> inis_;
    std::vector<std::unique_ptr<CRegistryData>> registries_;
    std::vector<std::unique_ptr<CShortcutData>> shortcuts_;
    std::vector<Feature> features_;
    std::vector<PopupItem> popups_;
    std::vector<std::pair<std::string, std::string>> constants_;
};

}  // namespace kivora
