// The plain records of an update description's model. Texts are already
// expanded (constants, then path variables) when the loader stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivora {

// One action of a FILE element. `type` is one of the constants below; each
// type uses the fields listed beside it.
struct FileAction {
    static constexpr const char* kDownload = "download";  // sources, destination
    static constexpr const char* kCopy = "copy";          // oldLocation, newLocation, overwrite
    static constexpr const char* kDelete = "delete";      // location, askUser
    static constexpr const char* kRun = "run";            // location, parameters, wait
    static constexpr const char* kUnzip = "unzip";        // location, destination
    static constexpr const char* kSetFileAttr = "setfileattr";  // location, attributes
    static constexpr const char* kRegister = "register";        // location, askUser

    std::string type;
    std::vector<std::string> sources;  // download: up to 100 mirrors, in order
    std::string destination;
    bool downloadFlag = true;  // download: always true
    std::string oldLocation;
    std::string newLocation;
    bool overwrite = false;
    std::string location;
    std::string parameters;
    bool askUser = false;
    bool wait = false;
    uint32_t attributes = 0;  // setfileattr: Windows file-attribute bits
};

struct CFileData {
    std::string name, location, version, date, hash, check, section;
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
