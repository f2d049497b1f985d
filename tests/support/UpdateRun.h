// Whole updates run from the real updater binary against a local nginx: an
// updater folder with its settings file, an installed application, and the
// description served as UTF-16. Each run has its own TMPDIR, HOME and
// registry folder below the test's temporary folder.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

class UpdateRun {
  public:
    UpdateRun();

    bool StartServer() { return nginx_.Start(); }
    LoopbackNginx& Server() { return nginx_; }

    std::string AppFolder() const { return root_.str() + "app/"; }
    std::string UpdaterFolder() const { return root_.str() + "updater/"; }
    std::string TempFolder() const { return root_.str() + "tmp/"; }
    std::string HomeFolder() const { return root_.str() + "home/"; }
    std::string RegistryFolder() const { return root_.str() + "registry/"; }
    // %temp%updater_temp_<name>/<version>/
    std::string UpdaterTemp(const std::string& version) const;

    // Writes a file of the installed application (relative to AppFolder()).
    std::string AddAppFile(const std::string& name, const std::string& bytes, int mode = 0644);
    // Serves `xml` (UTF-8 text) as a UTF-16LE description with a byte-order mark.
    void ServeDescription(const std::string& xml, const std::string& name = "UpdateInfo.xml");
    // Writes KivoraUpdate.ini for the application "name" at `version` with
    // the served description; `extra` lines ("KEY=value\r\n") go into the
    // UPDATEINFO section.
    void WriteSettings(const std::string& name, const std::string& version,
                       const std::string& extra = {});

    // The application's program below AppFolder() (LOCATION); "bin/app"
    // unless set before WriteSettings(). Processes are found by program
    // name, so tests that run the program give it a name of its own.
    void SetAppProgram(const std::string& relativePath) { appProgram_ = relativePath; }
    std::string AppProgram() const { return AppFolder() + appProgram_; }

    // Sets (or, with "", unsets) a variable for the runs on top of their own.
    void SetEnvironment(const std::string& name, const std::string& value) {
        extraEnvironment_[name] = value;
    }
    // How long a run may take before it is ended with SIGKILL (ChildResult's
    // timedOut); two minutes unless set.
    void SetDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    ChildResult Run(const std::vector<std::string>& args);
    // The same run started through `wrapper` (a command that ends by running
    // the program and arguments that follow it, such as a shell that sets a
    // limit first).
    ChildResult RunWrapped(const std::vector<std::string>& wrapper,
                           const std::vector<std::string>& args);
    // The same with another updater program (a copy that may replace itself).
    ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args);
    // The log of the last run as UTF-8 with "\n" line ends.
    std::string Log() const;
    std::string SettingsText() const;

    static std::string Read(const std::string& path) { return TempDir::Read(path); }

  private:
    TempDir root_;
    LoopbackNginx nginx_;
    std::string appProgram_ = "bin/app";
    std::map<std::string, std::string> extraEnvironment_;
    std::chrono::milliseconds deadline_{std::chrono::seconds(120)};
};

}  // namespace kivora::test
