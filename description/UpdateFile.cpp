#include "description/UpdateFile.h"

namespace kivora {

CUpdateFile& CUpdateFile::Instance() {
    static CUpdateFile instance;
    return instance;
}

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
    askBeforeShortcuts.reset();
    createShortcuts = true;
}

CFileData* CUpdateFile::AddFile(CFileData data) {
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

// The loader arrives with the XML engine; until then every parse fails.
bool CUpdateFile::ParseUpdateFile(const std::string&) {
    return false;
}

}  // namespace kivora
