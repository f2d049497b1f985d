// CPathResolver: the folders behind the path variables (%app%, %temp%, ...),
// the per-run working folders, variable expansion and small path helpers.
// Instance() is the process's own, filled by start-up and handed to the
// engine inside RunState; the install steps and the description reader
// still call it for path expansion. Folder texts end with "/" (the update-server
// location and file excepted). The Linux folder behind each variable is listed
// in docs/notes-core.md.
//
// Threads: FillFixedFolders() and SetUpRun() run on the main thread during
// start-up; everything else may be called from any thread afterwards.
#pragma once

#include <string>

namespace kivora {

class CPathResolver {
  public:
    static CPathResolver& Instance();

    // Fills the folders known at start (updater folder = current directory).
    // %temp% is $TMPDIR when it is set, otherwise the private per-user
    // folder $XDG_STATE_HOME/kivora/tmp/ (~/.local/state/kivora/tmp/), which
    // survives a reboot and which no other user can enter. Where that
    // cannot be made at all, SetUpRun() takes the random-named
    // PrivateFallbackFolder instead.
    bool FillFixedFolders();
    // Computes the per-run folders from the final settings and creates the
    // updater temporary folder and the rollback folder (private to the user),
    // and %temp% itself when missing (the per-user default private too).
    // False when one of them cannot be created.
    //
    // Every folder from "updater_temp_<name>" down is made mode 0700 and must
    // be a real folder owned by us: an existing one is entered without
    // following a symbolic link, so a link, a folder planted by someone else
    // or one that others may write to makes the set-up fail instead of being
    // written through. "/" in the name or version, and a name or version "."
    // or "..", become "_".
    bool SetUpRun();
    // Empties every folder text (tests refill with FillFixedFolders()).
    void Clear();
    // Replaces the updater folder (normally the current directory at start);
    // "/" is added when missing.
    void SetUpdaterFolder(const std::string& folder);

    const std::string& UpdaterFolder() const { return updater_; }
    const std::string& UpdaterExecutable() const { return updaterExe_; }
    const std::string& AppFolder() const { return app_; }
    const std::string& UpdaterTempFolder() const { return updaterTemp_; }
    const std::string& RollbackFolder() const { return rollback_; }
    const std::string& TempFolder() const { return temp_; }
    const std::string& ProgramFilesFolder() const { return programFiles_; }
    const std::string& SystemFolder() const { return system_; }
    const std::string& UserProfileFolder() const { return userProfile_; }
    const std::string& AppDataFolder() const { return appData_; }
    const std::string& CommonAppDataFolder() const { return commonAppData_; }
    const std::string& QuickLaunchCurrentUserFolder() const { return quickLaunchUser_; }
    const std::string& MenuStartCurrentUserFolder() const { return menuStartUser_; }
    const std::string& DesktopCurrentUserFolder() const { return desktopUser_; }
    const std::string& QuickLaunchAllUsersFolder() const { return quickLaunchAll_; }
    const std::string& MenuStartAllUsersFolder() const { return menuStartAll_; }
    const std::string& DesktopAllUsersFolder() const { return desktopAll_; }
    const std::string& WindowsFolder() const { return windows_; }
    const std::string& UpdateServerPath() const { return updateServerPath_; }
    const std::string& UpdateServerFile() const { return updateServerFile_; }
    // Where the self-update copier is written: %temp% + "UpdaterCopy".
    std::string CopierPath() const;
    // The per-user state folder $XDG_STATE_HOME/kivora/ (~/.local/state/kivora/),
    // read from the environment at each call; it is not created here.
    static std::string StateFolder();

    // Replaces the path variables one after the other in their fixed order
    // (case-sensitive; a value is not searched again for its own variable,
    // only for later ones; %approot% is CSettings' AppRoot()), then collapses
    // runs of "/" into one, except a run at the first or second character
    // (a leading "//") and a run right after ':' ("scheme://", "file:///").
    std::string ExpandPathVariables(const std::string& text) const;
    static std::string CollapseSeparators(const std::string& text);
    // Replaces %ftpusername%, %ftppassword%, %httpusername%, %httppassword%
    // by the CSettings values in one pass: inserted values are never searched
    // again. In a location with "://" the values are percent-encoded, so a
    // credential holding '@', '/', ':' or '#' cannot change the host or path.
    std::string ReplaceCredentialVariables(const std::string& text) const;

    // Absolute and normalised ("." and ".." resolved, a trailing "/" kept),
    // relative to the current directory; empty stays empty.
    static std::string FullPath(const std::string& path);
    // The text before the last separator; the whole text when there is none.
    static std::string FolderPart(const std::string& path, char separator = '/');
    // The text after the last backslash, then after the last slash.
    static std::string LastPart(const std::string& path);
    // Creates the folder and its missing parents; true when it exists as a
    // folder afterwards.
    static bool CreateFolderTree(const std::string& path);
    // Deletes the folder with everything in it (making our own read-only
    // folders writable first). A symbolic link is removed, never followed.
    // The root folder and an empty path are refused.
    static void DeleteFolderTree(const std::string& path);

    // On Linux: the distribution's name from os-release and the kernel from
    // uname, e.g. "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"; code -1 and
    // platform id 0 (none of the Windows platforms).
    struct OsInfo {
        std::string name;
        int code = -1;
        int platformId = 0;
    };
    static OsInfo OperatingSystem();

  private:
    // %temp%, and the folder below which it is made private ("kivora/tmp"
    // inside it); no such folder for $TMPDIR.
    struct TempLocation {
        std::string folder;
        std::string privateBase;
    };
    static TempLocation DefaultTempFolder();
    bool CreateTempFolder();

    CPathResolver() = default;

    std::string updater_, updaterExe_, app_, updaterTemp_, rollback_, temp_;
    std::string programFiles_, system_, userProfile_, appData_, commonAppData_;
    std::string quickLaunchUser_, menuStartUser_, desktopUser_;
    std::string quickLaunchAll_, menuStartAll_, desktopAll_, windows_;
    std::string updateServerPath_, updateServerFile_;
    std::string privateTempBase_;
};

}  // namespace kivora
