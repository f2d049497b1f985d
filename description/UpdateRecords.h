// The plain records of an update description's model. Texts are already
// expanded (constants, then path variables) when the loader stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivora {

// The kinds of a FILE element's actions, read from its "type" attribute.
enum class FileActionKind {
    kDownload,
    kCopy,
    kDelete,
    kRun,
    kUnzip,
    kSetFileAttr,
    kRegister,
    kLink,
    kFolder,
    kRemoveFolder,
};

// A patch that turns the file installed at the record's location, when its
// bytes are `base`, into the download's bytes. Only offered by a download
// action; every field is checked before it is used, and a delta that does
// not hold is simply not used.
struct DeltaSource {
    std::string base;                  // SHA-256 of the installed file it applies to
    std::vector<std::string> sources;  // where the patch is, in order
    std::string sha256;                // SHA-256 of the patch itself
    int64_t size = -1;                 // of the patch
    std::string result;                // SHA-256 of the file the patch makes
    int64_t resultSize = -1;           // of that file
};

// One action of a FILE element. `type` is one of the kinds below; each kind
// uses the fields listed beside it.
struct FileAction {
    static constexpr FileActionKind kDownload = FileActionKind::kDownload;  // sources, destination
    static constexpr FileActionKind kCopy =
        FileActionKind::kCopy;  // oldLocation, newLocation, overwrite
    static constexpr FileActionKind kDelete = FileActionKind::kDelete;  // location, askUser
    static constexpr FileActionKind kRun = FileActionKind::kRun;      // location, parameters, wait
    static constexpr FileActionKind kUnzip = FileActionKind::kUnzip;  // location, destination
    static constexpr FileActionKind kSetFileAttr =
        FileActionKind::kSetFileAttr;                                       // location, attributes
    static constexpr FileActionKind kRegister = FileActionKind::kRegister;  // location, askUser
    static constexpr FileActionKind kLink = FileActionKind::kLink;          // location, target
    static constexpr FileActionKind kFolder = FileActionKind::kFolder;      // location, mode
    static constexpr FileActionKind kRemoveFolder = FileActionKind::kRemoveFolder;  // location

    // The kind named by a lower-case "type" text; empty for any other text.
    static std::optional<FileActionKind> KindOf(const std::string& type);

    FileActionKind type = FileActionKind::kDownload;
    std::vector<std::string> sources;  // download: up to 100 mirrors, in order
    std::string destination;
    bool downloadFlag = true;         // download: always true
    std::string sha256;               // download: expected SHA-256, lower-case hex; empty: none
    int64_t size = -1;                // download: the size attribute; -1: none given
    std::vector<DeltaSource> deltas;  // download: patches against installed files
    std::string oldLocation;
    std::string newLocation;
    bool overwrite = false;
    std::string location;
    std::string parameters;
    bool askUser = false;
    bool wait = false;
    uint32_t attributes = 0;  // setfileattr: Windows file-attribute bits
    std::string target;       // link: the link's target, as written
    // copy, folder: the permission bits the result gets exactly (the
    // "mode" attribute, octal); empty: the usual rule of the action.
    std::optional<uint32_t> mode;
};

struct CFileData {
    std::string name, location, version, date, hash, check, section;
    // check "state": what must stand at `location` ("file", "link",
    // "folder", "nofile", "nofolder"), a link's target and the bits of a
    // file or folder (the attributes "kind", "target" and "mode").
    std::string kind, target;
    std::optional<uint32_t> mode;
    std::vector<FileAction> actions;
    bool needsUpdate = true;
};

struct CIniData {
    std::string location, group, key, value;
};

struct CRegistryData {
    std::string type;  // "string", "binary" or "dword"
    std::string key, value;
};

struct CShortcutData {
    std::string targetFile, workingDirectory, parameters, description, iconFile, linkFile;
    int32_t showCommand = 1;  // 1, 3 or 7
    int32_t iconIndex = 0;
};

struct CSectionData {
    std::string name, title, version, description, url, parent;
    bool check = false;
    bool enabled = true;
    bool selected = false;
};

struct Feature {
    std::string text, link;
};

struct PopupItem {
    std::string text, location, parameters, bitmap;
    std::string bitmapSha256;  // the BITMAP element's sha256 attribute
};

// One action of an event. `type` is one of the constants below.
struct EventAction {
    static constexpr const char* kRun = "run";  // location, parameters
    static constexpr const char* kClose = "close";
    static constexpr const char* kSetMode = "setmode";  // mode
    static constexpr const char* kSkipNextTask = "skipnexttask";
    static constexpr const char* kStartNextTask = "startnexttask";
    static constexpr const char* kCloseApplication =
        "closeapplication";                                       // fileName, title, askUser
    static constexpr const char* kShowNotifier = "shownotifier";  // title, description

    std::string type;
    std::string location, parameters;
    std::string mode;
    std::string fileName, title;
    bool askUser = false;
    std::string description;
};

struct CEventData {
    std::vector<EventAction> actions;
};

}  // namespace kivora
