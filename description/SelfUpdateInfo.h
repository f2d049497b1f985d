// CSelfUpdateInfo: the updater's own update description ("SelfUpdate.xml":
// SELFUPDATE with VERSION and then LOCATION, raw element contents, never
// expanded; LOCATION may carry a sha256 attribute, the package's SHA-256,
// which signed self-update descriptions must give) and the preparation that turns a newer updater
// into ordinary work of the current update.
//
// PrepareSelfUpdate() appends to the update model one file entry without any
// of its seven texts (so it belongs to no section and is always processed)
// with three actions, and one "run" action to the on-close event:
//   download  <package source>             -> %updatertemp%<package name>
//   unzip     %updatertemp%<package name>  -> %updatertemp%
//   copy      %updatertemp%kivoraupdater   -> %temp%kivoraupdater (overwrite)
//   on close: run %temp%UpdaterCopy "%temp%kivoraupdater" "<running executable>"
// The package is a zip archive holding "kivoraupdater" at its top level. The
// package source is the copy whose signature the check-version task has
// verified (the package is downloaded code that will run).
//
// One process-wide instance. Threads: the check-version task thread.
#pragma once

#include <string>

#include "description/RunState.h"

namespace kivora {

class CSelfUpdateInfo {
  public:
    static constexpr const char* kExecutableName = "kivoraupdater";

    static CSelfUpdateInfo& Instance();
    CSelfUpdateInfo() = default;

    // Reads a self-update description (UTF-16LE with its mark, or 8-bit
    // text). Missing elements leave the previous values; LOCATION is looked
    // for after VERSION, so one written before it is not found.
    void Load(const std::string& path);
    void Clear();
    const std::string& Location() const { return location_; }
    const std::string& Version() const { return version_; }
    // The sha256 attribute of LOCATION (lower-cased): the package's SHA-256.
    const std::string& Sha256() const { return sha256_; }

    // The "FileVersion" string of an executable's version information; empty
    // when it has none.
    static std::string ExecutableVersion(const std::string& executable);
    // True when the description names another version text (exact, case-
    // sensitive comparison) than the executable's own.
    bool DiffersFrom(const std::string& executable) const;

    // The name the package is stored under: the text of LOCATION after its
    // last backslash, then after its last slash.
    std::string PackageName() const;
    static std::string UnpackedExecutable();  // %updatertemp%kivoraupdater
    static std::string StagedExecutable();    // %temp%kivoraupdater
    // `"<staged executable>" "<executable>"`, the copier's arguments.
    static std::string CopierParameters(const std::string& executable);

    // Adds the file entry and the on-close action described above to the
    // run's update model and the event table; the download must end with
    // `sha256` when one is given.
    void PrepareSelfUpdate(const RunState& run, const std::string& packageSource,
                           const std::string& executable, const std::string& sha256 = {}) const;

  private:
    std::string location_;
    std::string version_;
    std::string sha256_;
};

}  // namespace kivora
