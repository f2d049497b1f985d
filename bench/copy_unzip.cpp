// Copy and extraction speed side by side with their peers: CCopyFile against
// cp on one large file, CUnzipper against the unzip command on an archive of
// a few thousand files. Each contender runs three times, alternating; the
// best time counts.
//
// Usage: bench_copy_unzip [work folder] [copy MiB] [zip files] [zip MiB]
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/Messages.h"
#include "install/CopyFile.h"
#include "install/Unzipper.h"

namespace fs = std::filesystem;

namespace {

using bench::Payload;
using bench::Quote;
using bench::Seconds;

// Rates divide the same `mib` by each time, and the last line is our time as a share of the
// peer's, so below 100 % means ours was faster. With 1024 MiB, 2 s for ours and 2.5 s for the
// peer, it prints 512.0 and 409.6 MiB/s and 80.0 %.
void Report(const char* what, double ours, const char* peerName, double peer, double mib) {
    std::printf("%-34s %8.3f s %9.1f MiB/s\n", what, ours, mib / ours);
    std::printf("%-34s %8.3f s %9.1f MiB/s\n", peerName, peer, mib / peer);
    std::printf("%-34s %8.1f %%\n\n", "ours relative to peer (time)", 100.0 * ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
    // An empty first argument also selects the default folder, so the sizes can be given without
    // naming one. Whatever the folder holds is deleted below and again at the end, so it must be
    // one given over to the benchmark.
    const fs::path work =
        argc > 1 && *argv[1] ? fs::path(argv[1]) : fs::temp_directory_path() / "kivora-bench";
    const size_t copyMiB = argc > 2 ? std::stoul(argv[2]) : 1024;
    const int zipFiles = argc > 3 ? std::stoi(argv[3]) : 3000;
    const size_t zipMiB = argc > 4 ? std::stoul(argv[4]) : 300;
    fs::remove_all(work);
    fs::create_directories(work);
    // The fixed seed gives the same test data on every run. The copy part draws one block from it
    // whatever copyMiB is, so the copy size does not alter the archive made later.
    std::mt19937 rng(42);

    // --- Copy one large file.
    const std::string source = (work / "big.bin").string();
    {
        // The inner scope closes the stream, so the file is fully written before the first copy
        // reads it.
        std::ofstream out(source, std::ios::binary);
        const std::string block = Payload(rng, 1 << 20);
        for (size_t i = 0; i < copyMiB; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Larger than any real run, so the first round's time replaces it in std::min.
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < 3; ++round) {
        const std::string a = (work / "copy-ours.bin").string();
        const std::string b = (work / "copy-cp.bin").string();
        // Both contenders create their target anew instead of overwriting one from the round
        // before. The sync ahead of each run writes out pending data, so neither pays for what the
        // other left behind.
        fs::remove(a);
        fs::remove(b);
        ::sync();
        ours = std::min(
            ours, Seconds([&] {
                auto waiter =
                    kivora::WorkerThread::Create<bench::EndWaiter>([](const kivora::Message& m) {
                        // ERROR_COPYFILE does not end the wait: EndWaiter notes the failure and
                        // keeps waiting for the STEP_ID. Any other error ends it at once.
                        return m.id == kivora::STEP_ID ||
                               (m.id == kivora::ERROR_ID && m.wParam != kivora::ERROR_COPYFILE);
                    });
                waiter->Start();
                auto worker = kivora::WorkerThread::Create<kivora::CCopyFile>();
                // The owner is set before the thread starts, so no message of the copy can come up
                // without a receiver.
                worker->SetOwner(waiter);
                worker->Start();
                worker->StartCopy(source, a, false);
                const bool ok = waiter->WaitForEnd();
                // The worker's shutdown counts in our time, as the exit of cp does in the peer's.
                // The waiter quits last because it is the worker's owner.
                worker->WaitForever();
                waiter->Quit();
                return ok;
            }));
        ::sync();
        peer =
            std::min(peer, Seconds([&] {
                         return std::system(("cp " + Quote(source) + " " + Quote(b)).c_str()) == 0;
                     }));
    }
    std::printf("Copy of one %zu MiB file\n", copyMiB);
    Report("CCopyFile", ours, "cp", peer, static_cast<double>(copyMiB));
    fs::remove(source);
    fs::remove(work / "copy-ours.bin");
    fs::remove(work / "copy-cp.bin");

    // --- Extract an archive of many files.
    const std::string archive = (work / "many.zip").string();
    bench::MakeArchive(archive, zipFiles, zipMiB, rng);
    const double archiveMiB = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    // Without this reset the best copy times would carry over into the extraction results.
    ours = peer = 1e9;
    for (int round = 0; round < 3; ++round) {
        const std::string a = (work / "unzip-ours").string();
        const std::string b = (work / "unzip-peer").string();
        fs::remove_all(a);
        fs::remove_all(b);
        ::sync();
        ours = std::min(ours, Seconds([&] {
                            kivora::CUnzipper unzipper;
                            // Opening the archive is timed too, since unzip has to do the same. A
                            // false return makes Seconds end the whole program, so no failed run
                            // enters the best time.
                            if (!unzipper.OpenArchive(archive))
                                return false;
                            for (bool more = unzipper.GoToFirstEntry(); more;
                                 more = unzipper.GoToNextEntry()) {
                                if (!unzipper.ExtractCurrentEntry(a))
                                    return false;
                            }
                            return true;
                        }));
        ::sync();
        peer = std::min(
            peer, Seconds([&] {
                // -q drops the line per file, whose output would cost time, and -o keeps unzip
                // from stopping to ask about existing files.
                return std::system(("unzip -q -o " + Quote(archive) + " -d " + Quote(b)).c_str()) ==
                       0;
            }));
    }
    std::printf("Extraction of %d files (archive %.0f MiB)\n", zipFiles, archiveMiB);
    // Rates here are per MiB of compressed archive, not of extracted data.
    Report("CUnzipper", ours, "unzip", peer, archiveMiB);
    fs::remove_all(work);
    return 0;
}
