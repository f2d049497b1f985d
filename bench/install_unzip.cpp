// An update that unzips a few thousand files over an installed copy of the
// same tree with rollback enabled, timed as the install task runs it (the
// backups, the journal and its syncs, the extraction), side by side with
// what a careful script does by hand: `cp -a` of the installed tree (the
// backup) and `unzip -o` of the archive over it. The two alternate in each
// round; each round starts from a fresh installed copy with its page cache
// flushed; the median of the rounds counts. The commit that follows a
// completed install (syncing the installed files) is timed apart.
//
// Usage: bench_install_unzip [work folder] [files, 3000] [MiB, 300] [rounds, 5]
//                            [temporary folder, <work folder>/tmp]
// The rollback folder is made below the temporary folder: on the
// application's file system backups are hard links, on another one copies.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/UpdateFile.h"
#include "install/Install.h"
#include "install/InstallTransaction.h"

namespace fs = std::filesystem;

namespace {

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Sets up the process-wide objects an install uses: the application `app`,
// its rollback folder below `temp`, and a model with one unzip.
void PrepareInstall(const fs::path& temp, const std::string& archive, const std::string& app) {
    setenv("TMPDIR", temp.c_str(), 1);
    fs::create_directories(temp);
    kivora::CSettings& settings = kivora::CSettings::Instance();
    settings.SetAppName("BenchApp");
    settings.SetAppVersion("1.0");
    settings.SetAppLocation(app + "/app");
    kivora::CPathResolver::Instance().FillFixedFolders();
    if (!kivora::CPathResolver::Instance().SetUpRun()) {
        std::fprintf(stderr, "cannot set up the rollback folder\n");
        std::exit(1);
    }
    kivora::CUpdateFile& update = kivora::CUpdateFile::Instance();
    update.Clear();
    update.enableRollback = true;
    update.selfUpdate = false;
    kivora::FileAction unzip;
    unzip.type = kivora::FileAction::kUnzip;
    unzip.location = archive;
    unzip.destination = app;
    kivora::CFileData file;
    file.name = "package";
    file.actions = {unzip};
    update.AddFile(file);
}

bool RunInstall() {
    auto waiter = kivora::WorkerThread::Create<bench::EndWaiter>([](const kivora::Message& m) {
        return m.id == kivora::TASKCOMPLETE_ID || m.id == kivora::ERROR_ID;
    });
    waiter->Start();
    auto install = kivora::WorkerThread::Create<kivora::CInstall>();
    install->SetOwner(waiter);
    install->Start();
    install->Post(kivora::COMMAND_ID, kivora::COMMAND_START);
    const bool ok = waiter->WaitForEnd();
    install->Post(kivora::COMMAND_ID, kivora::COMMAND_FINISH);
    install->WaitForever();
    waiter->Quit();
    waiter->WaitForever();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::absolute(
        argc > 1 && *argv[1] ? fs::path(argv[1]) : fs::temp_directory_path() / "kivora-bench");
    const int files = argc > 2 ? std::stoi(argv[2]) : 3000;
    const size_t mib = argc > 3 ? std::stoul(argv[3]) : 300;
    const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
    const fs::path temp = fs::absolute(argc > 5 && *argv[5] ? fs::path(argv[5]) : work / "tmp");
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string archive = (work / "package.zip").string();
    const std::string installed = (work / "installed").string();
    std::mt19937 rng(42);
    bench::MakeArchive(archive, files, mib, rng);
    if (!Shell("unzip -q -o " + bench::Quote(archive) + " -d " + bench::Quote(installed))) {
        return 1;
    }
    const std::string ours = (work / "app-ours").string();
    const std::string peer = (work / "app-peer").string();
    const std::string peerBackup = (work / "backup-peer").string();
    PrepareInstall(temp, archive, ours);
    const std::string rollback = kivora::CPathResolver::Instance().RollbackFolder();

    std::vector<double> oursTimes, peerTimes, commitTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Fresh installed copies and an empty rollback area, untimed.
        fs::remove_all(ours);
        fs::remove_all(peer);
        fs::remove_all(peerBackup);
        for (const auto& entry : fs::directory_iterator(rollback)) {
            fs::remove_all(entry.path());
        }
        Shell("cp -a " + bench::Quote(installed) + " " + bench::Quote(ours) + " && cp -a " +
              bench::Quote(installed) + " " + bench::Quote(peer));
        const auto timeOurs = [&] {
            ::sync();
            oursTimes.push_back(bench::Seconds(RunInstall));
            commitTimes.push_back(
                bench::Seconds([] { return kivora::CInstallTransaction::Instance().Commit(); }));
        };
        const auto timePeer = [&] {
            ::sync();
            peerTimes.push_back(bench::Seconds([&] {
                return Shell("cp -a " + bench::Quote(peer) + " " + bench::Quote(peerBackup) +
                             " && unzip -q -o " + bench::Quote(archive) + " -d " +
                             bench::Quote(peer));
            }));
        };
        if (round % 2 == 0) {
            timeOurs();
            timePeer();
        } else {
            timePeer();
            timeOurs();
        }
        ratios.push_back(oursTimes.back() / peerTimes.back());
        std::printf("round %d: install %.3f s (commit %.3f s), cp -a + unzip -o %.3f s, %.2fx\n",
                    round + 1, oursTimes.back(), commitTimes.back(), peerTimes.back(),
                    ratios.back());
    }
    const double archiveMiB = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    std::printf(
        "\nUnzip of %d files (%zu MiB, archive %.0f MiB) over an installed copy, "
        "rollback enabled, median of %d rounds\n",
        files, mib, archiveMiB, rounds);
    std::printf("%-40s %8.3f s\n", "install task (backups, journal, unzip)", Median(oursTimes));
    std::printf("%-40s %8.3f s\n", "commit (sync of the installed files)", Median(commitTimes));
    std::printf("%-40s %8.3f s\n", "cp -a (backup) + unzip -o", Median(peerTimes));
    std::printf("%-40s %8.2fx\n", "install / peer (median of the rounds)", Median(ratios));
    fs::remove_all(work);
    fs::remove_all(temp / "updater_temp_BenchApp");
    return 0;
}
