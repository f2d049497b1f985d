#include "core/PathResolver.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/Settings.h"

namespace kivora {
namespace fs = std::filesystem;

// Minimal first version: the updater folder, %temp% and the per-run folders.
// The full table of folders follows with the settings work.

CPathResolver& CPathResolver::Instance() {
    static CPathResolver instance;
    return instance;
}

bool CPathResolver::FillFixedFolders() {
    std::error_code ec;
    updater_ = fs::current_path(ec).string() + "/";
    updaterExe_ = fs::read_symlink("/proc/self/exe", ec).string();
    const char* tmp = std::getenv("TMPDIR");
    temp_ = std::string(tmp && *tmp ? tmp : "/tmp");
    if (temp_.back() != '/') {
        temp_ += '/';
    }
    return true;
}

bool CPathResolver::SetUpRun() {
    const CSettings& settings = CSettings::Instance();
    app_ = FolderPart(settings.AppLocation()) + "/";
    updaterTemp_ = temp_ + "updater_temp_" + settings.AppName() + "/" + settings.AppVersion() + "/";
    rollback_ = updaterTemp_ + "rollback/";
    updateServerPath_ = settings.UpdateUrl();
    updateServerFile_ = LastPart(settings.UpdateUrl());
    return CreateFolderTree(updaterTemp_) && CreateFolderTree(rollback_);
}

std::string CPathResolver::ExpandPathVariables(const std::string& text) const {
    return text;
}

std::string CPathResolver::ReplaceCredentialVariables(const std::string& text) const {
    return text;
}

std::string CPathResolver::FullPath(const std::string& path) {
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal().string();
}

std::string CPathResolver::FolderPart(const std::string& path, char separator) {
    size_t pos = path.rfind(separator);
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string CPathResolver::LastPart(const std::string& path) {
    std::string rest =
        path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1);
    size_t slash = rest.rfind('/');
    return slash == std::string::npos ? rest : rest.substr(slash + 1);
}

bool CPathResolver::CreateFolderTree(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

void CPathResolver::DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

CPathResolver::OsInfo CPathResolver::OperatingSystem() {
    return OsInfo{"<unknown>", -1, 0};
}

}  // namespace kivora
