// Helpers shared by the benchmark programs: test data that compresses about
// as well as program files do, an archive of many such files, and timing.
#pragma once

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "core/Messages.h"
#include "platform/WorkerThread.h"

namespace bench {

// Owner of a worker: waits until a message that `ends` accepts has arrived.
// Any ERROR_ID marks the work failed, whether it ends the wait or not.
class EndWaiter : public kivora::WorkerThread {
  public:
    explicit EndWaiter(std::function<bool(const kivora::Message&)> ends) : ends_(std::move(ends)) {}

    // Waits for the next end; true when no error came before it.
    bool WaitForEnd() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ended_; });
        const bool ok = !failed_;
        ended_ = failed_ = false;
        return ok;
    }

  protected:
    void OnMessage(const kivora::Message& m) override {
        std::lock_guard lock(mutex_);
        failed_ = failed_ || m.id == kivora::ERROR_ID;
        if (ends_(m)) {
            ended_ = true;
            changed_.notify_all();
        }
    }

  private:
    std::function<bool(const kivora::Message&)> ends_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    bool failed_ = false;
};

inline std::string Payload(std::mt19937& rng, size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = (i % 64 < 40) ? static_cast<char>('a' + (i / 64) % 26)
                                : static_cast<char>(rng() & 0xff);
    }
    return data;
}

// `files` files of about `mib` MiB in all, in 50 folders, stored with Unix
// mode 0644.
inline void MakeArchive(const std::string& path, int files, size_t mib, std::mt19937& rng) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    const size_t each = mib * (1 << 20) / static_cast<size_t>(files);
    for (int i = 0; i < files; ++i) {
        const std::string name =
            "dir" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".bin";
        const std::string data = Payload(rng, each / 2 + (rng() % std::max<size_t>(each, 1)));
        zip_fileinfo info{};
        info.dosDate = 0x5A8F6000;
        info.external_fa = 0100644u << 16;
        zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, 6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, (3 << 8) | 20, 0, 0);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
}

// The seconds `run` takes; a run that fails ends the benchmark.
inline double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace bench
