/*
 * Holds the version, location and hash read from a self-update description and queues the work of
 * installing a new executable. Load fills the three fields, DiffersFrom compares the version with
 * that of an executable, and PrepareSelfUpdate adds the actions without running them. Load does
 * not reset what an earlier call left, so Clear has to come first when old values must not
 * survive.
 */
#include "description/SelfUpdateInfo.h"

#include <optional>

#include "core/PathResolver.h"
#include "core/XmlDoc.h"
#include "description/EventTable.h"
#include "description/InstalledSections.h"
#include "description/UpdateFile.h"
#include "platform/FileVersion.h"
#include "platform/TextCodec.h"

namespace kivora {

CSelfUpdateInfo& CSelfUpdateInfo::Instance() {
    static CSelfUpdateInfo instance;
    return instance;
}

void CSelfUpdateInfo::Load(const std::string& path) {
    CXmlDoc doc;
    doc.SetDocument(CInstalledSections::ReadTextFile(path));
    if (!doc.FindElement("SELFUPDATE") || !doc.EnterElement()) {
        return;
    }
    if (doc.FindElement("VERSION")) {
        version_ = doc.GetRawContent();
    }
    // Searched on from VERSION, not from the start.
    if (doc.FindElement("LOCATION")) {
        location_ = doc.GetRawContent();
        // GetAttribute reads the element just found, so this has to come before any further
        // search. The field is overwritten even when the attribute is absent.
        sha256_ = TextCodec::ToLower(doc.GetAttribute("sha256"));
    }
}

void CSelfUpdateInfo::Clear() {
    location_.clear();
    version_.clear();
    sha256_.clear();
}

std::string CSelfUpdateInfo::ExecutableVersion(const std::string& executable) {
    const std::optional<FileVersionInfo> info = FileVersion::Read(executable);
    if (!info) {
        return {};
    }
    const auto it = info->strings.find("FileVersion");
    return it == info->strings.end() ? std::string() : it->second;
}

bool CSelfUpdateInfo::DiffersFrom(const std::string& executable) const {
    // An executable without version information reads as an empty text and so differs from every
    // non-empty version.
    return version_ != ExecutableVersion(executable);
}

std::string CSelfUpdateInfo::PackageName() const {
    return CPathResolver::LastPart(location_);
}

std::string CSelfUpdateInfo::UnpackedExecutable() {
    return CPathResolver::Instance().UpdaterTempFolder() + kExecutableName;
}

std::string CSelfUpdateInfo::StagedExecutable() {
    return CPathResolver::Instance().TempFolder() + kExecutableName;
}

std::string CSelfUpdateInfo::CopierParameters(const std::string& executable) {
    // The quotes keep a path with spaces one argument.
    return "\"" + StagedExecutable() + "\" \"" + executable + "\"";
}

void CSelfUpdateInfo::PrepareSelfUpdate(const RunState& run, const std::string& packageSource,
                                        const std::string& executable,
                                        const std::string& sha256) const {
    const std::string tempFolder = run.paths.UpdaterTempFolder();
    const std::string package = tempFolder + PackageName();

    CFileData file;
    FileAction download;
    download.type = FileAction::kDownload;
    download.sources.push_back(packageSource);
    download.destination = package;
    download.sha256 = sha256;
    FileAction unzip;
    unzip.type = FileAction::kUnzip;
    unzip.location = package;
    unzip.destination = tempFolder;
    FileAction copy;
    copy.type = FileAction::kCopy;
    copy.oldLocation = UnpackedExecutable();
    copy.newLocation = StagedExecutable();
    copy.overwrite = true;
    // The order matters: unzip reads what download stored, and copy takes the executable that
    // unzip left in the updater's folder.
    file.actions = {download, unzip, copy};
    run.model.AddFile(std::move(file));

    EventAction start;
    start.type = EventAction::kRun;
    start.location = run.paths.CopierPath();
    start.parameters = CopierParameters(executable);
    // Appended behind the actions the slot already holds. The copier is given the staged path,
    // which the copy action above has to fill first.
    CEventTable::Instance().Slot(EVENT_ONCLOSE).actions.push_back(std::move(start));
}

}  // namespace kivora
