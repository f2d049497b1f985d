// CPathResolver: the folders behind the path variables (%app%, %temp%, ...),
// the per-run working folders, variable expansion and small path helpers.
// One process-wide instance. Folder texts end with "/".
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
    bool FillFixedFolders();
    // Computes the per-run folders from the final settings and creates the
    // updater temporary folder and the rollback folder (private to the user).
    // False when one of them cannot be created.
    bool SetUpRun();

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

    // Replaces the path variables in their fixed order, then collapses
    // doubled separators (leaving "scheme://" and a leading "//" alone).
    std::string ExpandPathVariables(const std::string& text) const;
    // Replaces %ftpusername%, %ftppassword%, %httpusername%, %httppassword%.
    std::string ReplaceCredentialVariables(const std::string& text) const;

    static std::string FullPath(const std::string& path);
    static std::string FolderPart(const std::string& path, char separator = '/');
    static std::string LastPart(const std::string& path);
    static bool CreateFolderTree(const std::string& path);
    static void DeleteFolderTree(const std::string& path);

    struct OsInfo {
        std::string name;
        int code = -1;
        int platformId = 0;
    };
    static OsInfo OperatingSystem();

  private:
    CPathResolver() = default;

    std::string updater_, updaterExe_, app_, updaterTemp_, rollback_, temp_;
    std::string programFiles_, system_, userProfile_, appData_, commonAppData_;
    std::string quickLaunchUser_, menuStartUser_, desktopUser_;
    std::string quickLaunchAll_, menuStartAll_, desktopAll_, windows_;
    std::string updateServerPath_, updateServerFile_;
};

}  // namespace kivora
