// Helpers shared by the install tests: a recording owner thread, zip
// archives made with minizip, a stand-in application process and a fixture
// that resets the process-wide model, settings and restore list.
#pragma once

// Zip entries are written with designated initializers naming only what a
// case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/RestoreInfo.h"
#include "description/UpdateFile.h"
#include "install/InstallTransaction.h"
#include "platform/WorkerThread.h"
#include "tests/support/TempDir.h"

namespace kivora::test {

using namespace std::chrono_literals;

// An owner that records every message and may answer some of them.
class RecordingOwner : public WorkerThread {
  public:
    std::function<void(RecordingOwner&, const Message&)> onMessage;

    std::vector<Message> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Message> Only(uint32_t id) const {
        std::vector<Message> out;
        for (const Message& m : Messages()) {
            if (m.id == id)
                out.push_back(m);
        }
        return out;
    }
    // The first message with `id` (and matching `pred`), waiting up to `timeout`.
    std::optional<Message> WaitFor(uint32_t id, std::chrono::milliseconds timeout = 10s,
                                   const std::function<bool(const Message&)>& pred = {}) {
        std::unique_lock lock(mutex_);
        std::optional<Message> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const Message& m : messages_) {
                if (m.id == id && (!pred || pred(m))) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Waits until `count` messages with `id` have arrived.
    bool WaitForCount(uint32_t id, size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            size_t n = 0;
            for (const Message& m : messages_)
                n += m.id == id;
            return n >= count;
        });
    }
    // Waits until `count` messages have arrived in all.
    bool WaitForTotal(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
    }
    // Waits for the first of several ids.
    std::optional<Message> WaitForAny(std::initializer_list<uint32_t> ids,
                                      std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        std::optional<Message> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const Message& m : messages_) {
                for (uint32_t id : ids) {
                    if (m.id == id) {
                        found = m;
                        return true;
                    }
                }
            }
            return false;
        });
        return found;
    }

  protected:
    void OnMessage(const Message& m) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
        }
        changed_.notify_all();
        if (onMessage)
            onMessage(*this, m);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
};

struct ZipEntry {
    std::string name;
    std::string data;
    bool folder = false;
    uint32_t unixMode = 0;          // with the file type bits; 0: a DOS-style entry
    uint32_t dosDate = 0x5A8F6000;  // 2025-04-15 12:00:00
    bool utf8Flag = false;
    // Raw stored data with a chosen CRC and declared size (for corrupt archives).
    std::optional<uint32_t> rawCrc;
    std::optional<uint64_t> rawSize;
};

inline bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.dosDate;
        info.external_fa =
            e.unixMode ? (static_cast<uLong>(e.unixMode) << 16) : (e.folder ? 0x10 : 0x20);
        const uLong madeBy = e.unixMode ? (3u << 8) | 20 : 20;
        const bool raw = e.rawCrc.has_value();
        if (zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    raw ? 0 : Z_DEFLATED, raw ? 0 : Z_DEFAULT_COMPRESSION,
                                    raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                    nullptr, 0, madeBy, e.utf8Flag ? 0x800 : 0, 0) != ZIP_OK) {
            zipClose(zf, nullptr);
            return false;
        }
        if (!e.data.empty())
            zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
        if (raw) {
            zipCloseFileInZipRaw64(zf, e.rawSize.value_or(e.data.size()), *e.rawCrc);
        } else {
            zipCloseFileInZip(zf);
        }
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

inline uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string P(const TempDir& dir, const std::string& name) {
    return (dir.path() / name).string();
}

inline mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A running stand-in for the target application: a copy of /bin/sh under a
// unique name, so only this test's processes match it. With `ignoreTerm` it
// ignores SIGTERM and only SIGKILL ends it.
class FakeApp {
  public:
    FakeApp(const TempDir& dir, const std::string& name) : exe_(dir.path() / name) {
        std::filesystem::copy_file("/bin/sh", exe_);
        std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    }
    ~FakeApp() { KillAll(); }
    // Ends and reaps every launched process (the user closing it by hand).
    void KillAll() {
        for (pid_t pid : pids_) {
            KillOne(pid);
        }
        pids_.clear();
    }
    pid_t Launch(bool ignoreTerm) {
        pid_t pid = ::fork();
        if (pid == 0) {
            const char* script = ignoreTerm ? "trap '' TERM; while :; do sleep 0.05; done"
                                            : "while :; do sleep 0.05; done";
            ::execl(exe_.c_str(), exe_.filename().c_str(), "-c", script,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid > 0) {
            pids_.push_back(pid);
        }
        return pid;
    }
    // Reaps every launched process that has ended; true when all have.
    bool AllEnded() {
        std::erase_if(pids_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
        return pids_.empty();
    }
    bool WaitEnded(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!AllEnded()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);  // polling a condition with a deadline
        }
        return true;
    }
    std::string Path() const { return exe_.string(); }

  private:
    // Only ever one positive pid: kill() with 0 or a negative number would
    // signal whole process groups or every process.
    static void KillOne(pid_t pid) {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    std::filesystem::path exe_;
    std::vector<pid_t> pids_;  // launched and not yet reaped, all positive
};

// Resets the shared objects an install uses and gives each test its own
// folders and rollback folder.
class InstallFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        CUpdateFile::Instance().Clear();
        CRestoreActionList::Run().Clear();
        CInstallTransaction::Instance().Reset();
        CSettings& settings = CSettings::Instance();
        settings.Reset();
        settings.SetAppName("App" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        settings.SetAppVersion("1.0.0.0");
        settings.SetAppLocation((dir.path() / "app/app").string());
        CPathResolver::Instance().FillFixedFolders();
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
        owner = WorkerThread::Create<RecordingOwner>();
        owner->Start();
    }
    void TearDown() override {
        owner->Quit();
        owner->WaitForever();
        CUpdateFile::Instance().Clear();
        CRestoreActionList::Run().Clear();
        CInstallTransaction::Instance().Reset();
    }

    std::string P(const std::string& name) const { return (dir.path() / name).string(); }

    TempDir dir;
    std::shared_ptr<RecordingOwner> owner;
    static inline int counter_ = 0;
};

}  // namespace kivora::test
