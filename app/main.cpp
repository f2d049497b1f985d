// The updater's entry point.
#include <cstdio>
#include <cstring>

#include "app/UiModuleImage.h"
#include "app/UpdaterApp.h"
#include "core/UiHost.h"

namespace {

// Printed verbatim by --help and read by nothing else here, so an option added or renamed
// elsewhere must be changed in this text by hand. The exit code -1 listed for -checkforupdates
// reaches a POSIX shell as 255, since only the low eight bits survive.
constexpr const char* kUsage = R"(Usage: kivoraupdater [options]

  -appname NAME            application name (the single-instance lock is per name)
  -appversion VERSION      installed version of the application
  -applocation PATH        full path of the application's executable
  -approot FOLDER          application root folder
  -updatefile LOCATION     update description: http(s)://, ftp://, file:// or a path
  -mode MODE               user interface: full, silent, verysilent or hidden
  -language NAME           language file name in lng/, or "user" to ask
  -timeout MS              server time-out in milliseconds
  -ftpusername, -ftppassword, -httpusername, -httppassword  server credentials
  -checkconnection BOOL    test the internet connection first
  -selfupdatelocation LOC  location of the updater's own update description
  -updateselector LOC      location of the update-selector plug-in
  -settingsfile PATH       settings file (default: KivoraUpdate.ini in the current folder)
  -checkforupdates         only check; exit code 1 new version, 2 none, -1 error
  -restore                 restore an earlier version
  -proxysettings           show the proxy settings
  -log                     show the log viewer
)";

}  // namespace

int main(int argc, char** argv) {
    // "--help" alone can never be a valid option line, so it cannot change
    // the meaning of one.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        // fputs adds no line break; the text ends with its own. Returning here means the help
        // needs no user session and no instance lock, which Run() would ask for.
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The main thread is the GUI thread whenever windows are shown.
    kivora::UiHost::Instance().BindUiThread();
    // The host gets its thread and its module image before the application object exists, so Run()
    // finds both in place whichever mode it picks.
    kivora::UiHost::Instance().SetModuleImage(kivora::EmbeddedUiModule());
    kivora::CUpdaterApp app(argc, argv);
    return app.Run();
}
