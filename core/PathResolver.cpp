/*
 * Works out the folders behind the path variables and expands texts that hold them.
 * FillFixedFolders() comes first: it reads the environment, the home folder and fixed Linux
 * locations, and sets the %temp% that SetUpRun() builds on. SetUpRun() needs loaded settings,
 * because the application's name, version and location and the update address go into the per-run
 * values; it also creates the working folders on disk. Expansion then reads the stored texts and
 * asks CSettings for %approot%, while CSettings in turn expands its values here, so the two
 * singletons depend on each other. The static path helpers leave the stored folders alone.
 */
#include "core/PathResolver.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "core/Settings.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "platform/PrivateFallbackFolder.h"
#include "platform/SystemInfo.h"
#include "platform/TextCodec.h"
#include "platform/UserInfo.h"

namespace kivora {
namespace {

// An empty text comes back as "/", so a caller that must tell "unknown" from the root folder has
// to test before the call.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// An environment variable that names an absolute path, else `fallback`.
std::string EnvFolder(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A relative value is ignored just like an unset one, since it would change its meaning with
    // the current folder. An empty value fails the same test on its terminating zero.
    return value && value[0] == '/' ? std::string(value) : fallback;
}

// The first absolute entry of a colon-separated list, else `fallback`.
std::string FirstOfList(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    std::string list = value ? value : "";
    size_t start = 0;
    // "<=" lets a list that ends in a colon run one last round with an empty entry, which is
    // skipped. For "etc:/a:/b" the relative "etc" is passed over and "/a" is returned.
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        std::string entry = list.substr(start, colon == std::string::npos ? colon : colon - start);
        if (!entry.empty() && entry[0] == '/') {
            return entry;
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return fallback;
}

// The lines of a small text file (links followed); none when it cannot be
// read.
std::vector<std::string> Lines(const std::string& path) {
    // 1 MiB, handed to the read as its limit, so that a huge file under a configuration name is
    // not taken into memory.
    constexpr uint64_t kLimit = 1 << 20;
    std::vector<std::string> lines;
    const std::optional<std::string> text = File::ReadWholeFile(path, File::kFollowLinks, kLimit);
    if (!text) {
        return lines;
    }
    size_t start = 0;
    // A last line without a newline still counts, and a final newline adds no empty line: "a\nb"
    // and "a\nb\n" both give "a" and "b".
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            end = text->size();
        }
        lines.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/Desktop" or an absolute path).
std::string DesktopFolder(const std::string& configHome, const std::string& home) {
    // The first line with a usable value wins; a matching line whose value is neither below $HOME
    // nor absolute is passed over and the search goes on. Without a file there are no lines and
    // the default at the end applies.
    for (const std::string& line : Lines(configHome + "/user-dirs.dirs")) {
        const std::string key = "XDG_DESKTOP_DIR=";
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(start + key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // With home "/home/me", the line XDG_DESKTOP_DIR="$HOME/Work" loses its quotes and becomes
        // "/home/me/Work"; 5 is the length of "$HOME".
        if (value.rfind("$HOME", 0) == 0) {
            return home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return value;
        }
    }
    return home + "/Desktop";
}

// A name used as one folder component.
std::string SafeComponent(std::string text) {
    // With separators gone the text cannot reach into another folder: "a/b" becomes "a_b". An
    // empty text stays empty, and CreatePrivateChain() skips such a part.
    for (char& c : text) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    return text == "." || text == ".." ? "_" : text;
}

// Creates (or enters) each of `parts` below `base` as a private folder,
// walking by descriptor so that no symbolic link is ever followed.
bool CreatePrivateChain(const std::string& base, const std::vector<std::string>& parts) {
    // Only the base may be reached through a symbolic link; the strict rules begin with the first
    // part below it.
    File folder = File::Open(base, File::kRead | File::kFolder | File::kFollowLinks);
    for (const std::string& part : parts) {
        if (!part.empty() && folder.IsOpen()) {
            // Each step opens the next folder relative to the descriptor of the one before, so
            // swapping a path component in between has no effect. A failed step leaves `folder`
            // closed; the remaining parts are then skipped and the result is false.
            folder = folder.OpenPrivateFolderAt(part, File::ExistingFolder::kMakePrivate);
        }
    }
    return folder.IsOpen();
}

}  // namespace

CPathResolver& CPathResolver::Instance() {
    static CPathResolver instance;
    return instance;
}

// The empty second member for $TMPDIR is a signal: CreateTempFolder() then creates the folder in
// the ordinary way and neither makes it private nor looks for a fallback.
CPathResolver::TempLocation CPathResolver::DefaultTempFolder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') {
        return {WithSlash(tmp), {}};
    }
    const std::string stateHome =
        EnvFolder("XDG_STATE_HOME", UserInfo::HomeFolder() + "/.local/state");
    return {WithSlash(stateHome) + "kivora/tmp/", stateHome};
}

std::string CPathResolver::StateFolder() {
    return WithSlash(EnvFolder("XDG_STATE_HOME", UserInfo::HomeFolder() + "/.local/state")) +
           "kivora/";
}

// Overwrites the folders known at start and always reports true. The application, per-run and
// update-server texts are left for SetUpRun().
bool CPathResolver::FillFixedFolders() {
    updater_ = WithSlash(FileTree::CurrentFolder().value_or(""));
    // The kernel's link to the running program; when it cannot be read the text stays empty.
    updaterExe_ = File::ReadLink("/proc/self/exe").value_or("");
    const TempLocation temp = DefaultTempFolder();
    temp_ = temp.folder;
    privateTempBase_ = temp.privateBase;

    const std::string home = UserInfo::HomeFolder();
    const std::string configHome = EnvFolder("XDG_CONFIG_HOME", home + "/.config");
    const std::string dataHome = EnvFolder("XDG_DATA_HOME", home + "/.local/share");
    userProfile_ = WithSlash(home);
    appData_ = WithSlash(configHome);
    commonAppData_ = WithSlash(FirstOfList("XDG_CONFIG_DIRS", "/etc/xdg"));
    programFiles_ = "/opt/";
    system_ = "/usr/lib/";
    windows_ = "/etc/";
    quickLaunchUser_ = appData_ + "Quick Launch/";
    menuStartUser_ = WithSlash(dataHome + "/applications");
    desktopUser_ = WithSlash(DesktopFolder(configHome, home));
    quickLaunchAll_ = commonAppData_ + "Quick Launch/";
    menuStartAll_ = "/usr/share/applications/";
    desktopAll_ = "/etc/skel/Desktop/";
    return true;
}

// Call it after FillFixedFolders() and after the settings are loaded. The order inside matters
// too: %temp% has to exist before the private chain below it can be opened.
bool CPathResolver::SetUpRun() {
    const CSettings& settings = CSettings::Instance();
    const std::string name = SafeComponent(settings.AppName());
    const std::string version = SafeComponent(settings.AppVersion());
    // "/opt/demo/demo" gives "/opt/demo/": the location names the program itself, and %app% is the
    // folder around it.
    app_ = FolderPart(settings.AppLocation()) + "/";
    updateServerPath_ = settings.UpdateUrl();
    updateServerFile_ = LastPart(settings.UpdateUrl());
    // Named before the folders are made, for the report of a failure, and
    // again when %temp% became the fallback folder.
    const auto nameFolders = [&] {
        // With %temp% "/tmp/", name "Demo" and version "1.2" this gives
        // "/tmp/updater_temp_Demo/1.2/", and the rollback folder lies inside it. These texts must
        // match the parts handed to CreatePrivateChain() below.
        updaterTemp_ = temp_ + "updater_temp_" + name + "/" + version + "/";
        rollback_ = updaterTemp_ + "rollback/";
    };
    nameFolders();
    if (!CreateTempFolder()) {
        return false;
    }
    nameFolders();
    return CreatePrivateChain(temp_, {"updater_temp_" + name, version, "rollback"});
}

// Without TMPDIR the temporary folder is the state folder's; where that
// cannot be made at all (no home to write to) and nothing stands at its
// name, the random-named private folder takes its place. Something standing
// there that cannot be used is not passed over: the caller reports it.
bool CPathResolver::CreateTempFolder() {
    // An empty base means $TMPDIR or a fallback taken by an earlier call; both are used as they
    // stand.
    if (privateTempBase_.empty()) {
        return CreateFolderTree(temp_);
    }
    // The base, such as ~/.local/state, is shared with other programs and is created normally;
    // only "kivora" and "tmp" below it are made private.
    if (CreateFolderTree(privateTempBase_) &&
        CreatePrivateChain(privateTempBase_, {"kivora", "tmp"})) {
        return true;
    }
    // The name itself is examined without following a link, so a dangling link also counts as
    // something standing there.
    if (File::LinkStat(WithSlash(privateTempBase_) + "kivora")) {
        return false;
    }
    const std::string fallback = PrivateFallbackFolder::Path();
    if (fallback.empty()) {
        return false;
    }
    temp_ = WithSlash(fallback);
    // From here on the fallback is an ordinary %temp%: a further SetUpRun() takes the short branch
    // above and keeps the same folder.
    privateTempBase_.clear();
    return true;
}

// Lists the fields by hand, so a new folder field has to be added here or it survives the
// clearing.
void CPathResolver::Clear() {
    for (std::string* folder : {&updater_,          &updaterExe_,       &app_,
                                &updaterTemp_,      &rollback_,         &temp_,
                                &programFiles_,     &system_,           &userProfile_,
                                &appData_,          &commonAppData_,    &quickLaunchUser_,
                                &menuStartUser_,    &desktopUser_,      &quickLaunchAll_,
                                &menuStartAll_,     &desktopAll_,       &windows_,
                                &updateServerPath_, &updateServerFile_, &privateTempBase_}) {
        folder->clear();
    }
}

void CPathResolver::SetUpdaterFolder(const std::string& folder) {
    updater_ = WithSlash(folder);
}

std::string CPathResolver::CopierPath() const {
    // Before FillFixedFolders(), or after Clear(), the default is worked out afresh, so the path
    // is usable then as well.
    return (temp_.empty() ? DefaultTempFolder().folder : temp_) + "UpdaterCopy";
}

std::string CPathResolver::ExpandPathVariables(const std::string& text) const {
    // The order of the rows is part of the behaviour: a value containing a later variable has that
    // one replaced too, while an earlier one stays as text. The closing "%" keeps "%app%" from
    // matching inside "%appdata%". A variable whose folder is not yet filled vanishes from the
    // text.
    const std::pair<const char*, const std::string*> table[] = {
        {"%app%", &app_},
        {"%approot%", &CSettings::Instance().AppRoot()},
        {"%updater%", &updater_},
        {"%updatertemp%", &updaterTemp_},
        {"%temp%", &temp_},
        {"%programfiles%", &programFiles_},
        {"%system%", &system_},
        {"%appdata%", &appData_},
        {"%commonappdata%", &commonAppData_},
        {"%userprofile%", &userProfile_},
        {"%quicklaunchcurrentuser%", &quickLaunchUser_},
        {"%menustartcurrentuser%", &menuStartUser_},
        {"%desktopcurrentuser%", &desktopUser_},
        {"%quicklaunchallusers%", &quickLaunchAll_},
        {"%menustartallusers%", &menuStartAll_},
        {"%desktopallusers%", &desktopAll_},
        {"%windowsdirectory%", &windows_},
        {"%updateserverpath%", &updateServerPath_},
        {"%updateserverfile%", &updateServerFile_},
    };
    std::string result = text;
    for (const auto& [name, value] : table) {
        result = TextCodec::ReplaceAll(result, name, *value);
    }
    return CollapseSeparators(result);
}

std::string CPathResolver::CollapseSeparators(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '/') {
            out += text[i++];
            continue;
        }
        size_t end = text.find_first_not_of('/', i);
        end = end == std::string::npos ? text.size() : end;
        bool keepRun = i <= 1 || text[i - 1] == ':';
        out.append(keepRun ? end - i : 1, '/');
        i = end;
    }
    return out;
}

std::string CPathResolver::ReplaceCredentialVariables(const std::string& text) const {
    const CSettings& settings = CSettings::Instance();
    const std::pair<std::string, const std::string*> table[] = {
        {"%ftpusername%", &settings.FtpUserName()},
        {"%ftppassword%", &settings.FtpPassword()},
        {"%httpusername%", &settings.HttpUserName()},
        {"%httppassword%", &settings.HttpPassword()},
    };
    // Decided once for the whole text, before any value is inserted, so a "://" inside a password
    // cannot switch the encoding on.
    const bool isUrl = text.find("://") != std::string::npos;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const auto& [name, value] : table) {
            if (text.compare(i, name.size(), name) == 0) {
                out += isUrl ? TextCodec::PercentEncode(*value) : *value;
                // Moves on in the source text only. A password that itself reads "%ftpusername%"
                // goes to the output and is not looked at again.
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

// Works on the text alone as far as ".." is concerned, so the path need not exist.
std::string CPathResolver::FullPath(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    const std::string absolute = FileTree::Absolute(path);
    if (absolute.front() != '/') {
        return path;  // the current folder is unknown
    }
    return FileTree::LexicallyNormal(absolute);
}

// "/opt/demo/" gives "/opt/demo", "/demo" gives an empty text and "demo" stays "demo".
// CreateFolderTree() ends its recursion on the last two results.
std::string CPathResolver::FolderPart(const std::string& path, char separator) {
    size_t pos = path.rfind(separator);
    return pos == std::string::npos ? path : path.substr(0, pos);
}

// For "a\\b/c" the backslash cut leaves "b/c" and the slash cut "c". A text ending in a separator
// gives an empty name.
std::string CPathResolver::LastPart(const std::string& path) {
    size_t backslash = path.rfind('\\');
    std::string rest = backslash == std::string::npos ? path : path.substr(backslash + 1);
    size_t slash = rest.rfind('/');
    return slash == std::string::npos ? rest : rest.substr(slash + 1);
}

// Recurses to the nearest existing ancestor and creates folders on the way back. For "/a/b/" the
// calls go through "/a/b" and "/a" to the empty text, which counts as done.
bool CPathResolver::CreateFolderTree(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    if (std::optional<FileStatus> status = File::Stat(path)) {
        return status->type == FileType::kFolder;
    }
    std::string parent = FolderPart(path);
    if (parent != path && !CreateFolderTree(parent)) {
        return false;
    }
    // A path ending in "/" was already made by the call for its parent, which is the same folder
    // without the slash. "Already exists" is no failure, because another process may have created
    // the folder since the check above.
    if (path.back() != '/' && !File::MakeFolder(path) &&
        File::LastError().kind != FileError::kExists) {
        return false;
    }
    // Looks again, since whatever took the name in the meantime might be a plain file.
    std::optional<FileStatus> status = File::Stat(path);
    return status && status->type == FileType::kFolder;
}

void CPathResolver::DeleteFolderTree(const std::string& path) {
    std::string folder = path;
    // The slash has to go: a path "link/" would name the folder behind a symbolic link instead of
    // the link. "///" shrinks to "/" and is refused below.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty() || folder == "/") {
        return;
    }
    FileTree::RemoveAll(folder);
}

CPathResolver::OsInfo CPathResolver::OperatingSystem() {
    const std::string kernel = SystemInfo::Kernel();
    std::string pretty;
    // The file in /etc takes precedence; the one in /usr/lib is used only when the first gives no
    // name.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        for (const std::string& line : Lines(file)) {
            if (!pretty.empty()) {
                break;
            }
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                // 12 is the length of "PRETTY_NAME=". One character is then cut from each end when
                // the value starts with a quote.
                pretty = line.substr(12);
                if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'')) {
                    pretty = pretty.substr(1, pretty.size() - 2);
                }
            }
        }
        if (!pretty.empty()) {
            break;
        }
    }
    // Either half may be missing: the kernel stands alone without a distribution name, and the
    // brackets appear only when both are known.
    std::string name =
        pretty.empty() ? kernel : (kernel.empty() ? pretty : pretty + " (" + kernel + ")");
    return OsInfo{name.empty() ? "<unknown>" : name, -1, 0};
}

}  // namespace kivora
