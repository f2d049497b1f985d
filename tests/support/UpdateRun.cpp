/*
 * Gives a test one private folder tree, a local web server and a settings file that ties them
 * together, then runs the updater as a child process on that tree. The server has to be started
 * and the description, application files and settings put in place before a run. Run and
 * RunWrapped both end in RunProgram, which fixes the working folder, environment and deadline.
 * Afterwards the log and settings are read back from the updater folder.
 */
#include "tests/support/UpdateRun.h"

#include <filesystem>

#include "platform/TextCodec.h"

namespace kivora::test {
namespace fs = std::filesystem;

UpdateRun::UpdateRun() {
    for (const std::string& folder :
         {AppFolder(), UpdaterFolder(), TempFolder(), HomeFolder(), RegistryFolder()}) {
        fs::create_directories(folder);
    }
}

std::string UpdateRun::UpdaterTemp(const std::string& version) const {
    return TempFolder() + "updater_temp_TestApp/" + version + "/";
}

std::string UpdateRun::AddAppFile(const std::string& name, const std::string& bytes, int mode) {
    fs::path file = root_.Write("app/" + name, bytes);
    // Replacing the bits after the write gives exactly `mode`, whatever the umask of the test
    // process left on the new file.
    fs::permissions(file, static_cast<fs::perms>(mode), fs::perm_options::replace);
    return file.string();
}

void UpdateRun::ServeDescription(const std::string& xml, const std::string& name) {
    nginx_.AddFile(name, "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(xml));
}

void UpdateRun::WriteSettings(const std::string& name, const std::string& version,
                              const std::string& extra) {
    // LOCATION takes the program path as it is now, so a later SetAppProgram() does not reach the
    // file. `extra` sits directly before "[APPLICATION]", so its last line must end with "\r\n" or
    // the section header would be glued to it.
    std::string ini =
        "[UPDATER]\r\nRUNMODE=hidden\r\n[UPDATEINFO]\r\nURL=" + nginx_.Url("UpdateInfo.xml") +
        "\r\nSERVERTIMEOUT=5000\r\n" + extra + "[APPLICATION]\r\nNAME=" + name +
        "\r\nLOCATION=" + AppProgram() + "\r\nROOT=" + AppFolder() + "\r\nVERSION=" + version +
        "\r\n";
    root_.Write("updater/KivoraUpdate.ini", ini);
}

ChildResult UpdateRun::Run(const std::vector<std::string>& args) {
    return RunProgram(UpdaterBinary(), args);
}

ChildResult UpdateRun::RunWrapped(const std::vector<std::string>& wrapper,
                                  const std::vector<std::string>& args) {
    // The wrapper must hold at least its program, since front() and begin() + 1 are taken
    // unchecked. {"sh", "x"} with args {"y"} runs sh with x, the updater, y.
    std::vector<std::string> all(wrapper.begin() + 1, wrapper.end());
    all.push_back(UpdaterBinary());
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(wrapper.front(), all);
}

ChildResult UpdateRun::RunProgram(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.workingDirectory = UpdaterFolder();
    options.environment = {{"TMPDIR", TempFolder()},
                           {"HOME", HomeFolder()},
                           {"XDG_CONFIG_HOME", HomeFolder() + ".config"},
                           {"XDG_DATA_HOME", HomeFolder() + ".local/share"},
                           {"XDG_RUNTIME_DIR", TempFolder()},
                           {"KIVORA_REGISTRY_DIR", RegistryFolder()},
                           {"KIVORA_COPIER_WAIT_MS", "0"},
                           {"XDG_SESSION_ID", "test"},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           // Notifications never reach the desktop of whoever runs the tests.
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    // Applied last, so a test's own value replaces a default of the same name.
    for (const auto& [name, value] : extraEnvironment_) {
        options.environment[name] = value;
    }
    options.deadline = deadline_;
    return RunChild(argv, options);
}

std::string UpdateRun::Log() const {
    std::string bytes = TempDir::Read(UpdaterFolder() + "UpdaterLog.Log");
    if (bytes.rfind("\xFF\xFE", 0) == 0) {
        bytes.erase(0, 2);
    }
    std::string text = TextCodec::Utf16LeBytesToUtf8(bytes);
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

std::string UpdateRun::SettingsText() const {
    return TempDir::Read(UpdaterFolder() + "KivoraUpdate.ini");
}

}  // namespace kivora::test
