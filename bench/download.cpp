// Downloads one URL with the updater's transfer layer and with the curl
// command line, side by side, and prints times, the ratio and peak memory.
// Usage: bench_download URL OUTPUT_FOLDER [ROUNDS]
// bench/run-download.sh serves a 1 GiB file from a local nginx for it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "bench/BenchSupport.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "platform/WorkerThread.h"
#include "transfer/Internet.h"

namespace {

using namespace kivora;
using Clock = std::chrono::steady_clock;

// DownloadFile only starts the transfer; its end arrives as a message to the waiter, so the time
// covers both. When the start is refused, the short circuit skips the wait. Failure is -1, which
// no real duration can be.
double Ours(bench::EndWaiter& waiter, const std::string& url, const std::string& path) {
    auto start = Clock::now();
    if (!CInternet::Instance().DownloadFile(url, path, false) || !waiter.WaitForEnd()) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs curl directly, without a shell, and times it from before the fork until it is reaped, so
// process start-up counts against it.
double Curl(const std::string& url, const std::string& path) {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // --noproxy "*" makes curl ignore proxy variables in the environment, to match the direct
        // connection set for the updater.
        execl("/usr/bin/curl", "curl", "-sS", "--noproxy", "*", "-o", path.c_str(), url.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, and the parent turns 127 into -1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ru_maxrss is a high-water mark, in KiB on Linux, and never falls. For RUSAGE_CHILDREN it is the
// largest single child waited for, not a sum.
long PeakRssKiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL OUTPUT_FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const std::string folder = argv[2];
    // atoi gives 0 for text that is no number, so "abc" and "0" both become one round.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    const std::string oursPath = folder + "/ours.bin";
    const std::string curlPath = folder + "/curl.bin";

    CSettings::Instance().SetProxyType("directconnection");
    // An error may come without a STEP_ID; either ends the wait.
    auto waiter = WorkerThread::Create<bench::EndWaiter>(
        [](const Message& m) { return m.id == ERROR_ID || m.id == STEP_ID; });
    waiter->Start();
    CInternet::Instance().SetOwner(waiter);
    CInternet::Instance().SetServerTimeout(10000);

    // Read before any transfer, so the growth up to the final figure shows what the downloads
    // added.
    const long rssBefore = PeakRssKiB(RUSAGE_SELF);
    if (Curl(url, curlPath) < 0) {  // warms the server's page cache
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }
    double bestOurs = 1e9;
    double bestCurl = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // The one waiter serves every round, because WaitForEnd clears its end and error flags
        // before returning.
        double ours = Ours(*waiter, url, oursPath);
        double curl = Curl(url, curlPath);
        if (ours < 0 || curl < 0) {
            std::fprintf(stderr, "download failed (ours %.3f, curl %.3f)\n", ours, curl);
            return 1;
        }
        std::printf("round %d: updater %.3f s, curl %.3f s\n", round + 1, ours, curl);
        bestOurs = std::min(bestOurs, ours);
        bestCurl = std::min(bestCurl, curl);
    }
    // Compares the lengths of the files left by the last round; their contents are not read.
    const auto size = std::filesystem::file_size(oursPath);
    const bool same = size == std::filesystem::file_size(curlPath);
    std::printf("size %.1f MiB, identical length: %s\n", size / 1048576.0, same ? "yes" : "NO");
    std::printf("best: updater %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", bestOurs,
                size / 1048576.0 / bestOurs, bestCurl, size / 1048576.0 / bestCurl);
    // Best against best: 2.2 s to 2.0 s prints 1.100 and just meets the goal. The ratio is for
    // reading only, as the exit code depends on the lengths alone.
    std::printf("ratio updater/curl: %.3f (goal: at most 1.10)\n", bestOurs / bestCurl);
    std::printf("peak RSS: updater process %ld KiB (before transfers %ld KiB), curl %ld KiB\n",
                PeakRssKiB(RUSAGE_SELF), rssBefore, PeakRssKiB(RUSAGE_CHILDREN));
    waiter->Quit();
    waiter->Wait(std::chrono::seconds(5));
    return same ? 0 : 1;
}
