// Shared pieces of the transfer tests: an owner thread that records what it
// receives, a log capture, and a fixture that resets the shared instances.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "platform/TextCodec.h"
#include "platform/WorkerThread.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/TempDir.h"
#include "transfer/Internet.h"
#include "transfer/TransferObject.h"

namespace kivora::test {

using namespace std::chrono_literals;

class MessageRecorder : public WorkerThread {
  public:
    std::vector<Message> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Message> OfId(uint32_t id) const {
        std::vector<Message> found;
        for (const Message& m : Messages()) {
            if (m.id == id) {
                found.push_back(m);
            }
        }
        return found;
    }
    size_t Count(uint32_t id) const { return OfId(id).size(); }
    // Waits until `id` has arrived `count` times.
    bool WaitFor(uint32_t id, size_t count = 1, std::chrono::milliseconds deadline = 30s) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] {
            size_t n = 0;
            for (const Message& m : messages_) {
                n += m.id == id;
            }
            return n >= count;
        });
    }
    // Waits for the first of several ids; the one that came, or 0.
    uint32_t WaitForAny(std::vector<uint32_t> ids, std::chrono::milliseconds deadline = 30s) const {
        std::unique_lock lock(mutex_);
        uint32_t seen = 0;
        changed_.wait_for(lock, deadline, [&] {
            for (const Message& m : messages_) {
                for (uint32_t id : ids) {
                    if (m.id == id) {
                        seen = id;
                        return true;
                    }
                }
            }
            return false;
        });
        return seen;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

  protected:
    void OnMessage(const Message& m) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(m);
        }
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
};

// Opens the update log in a temporary folder for one test.
class LogCapture {
  public:
    LogCapture() { CLog::Instance().Open((dir_.path() / "log.txt").string(), false); }
    ~LogCapture() { CLog::Instance().Close(); }
    // Closes the log first (it is buffered), so read it at the end of a test.
    std::vector<std::string> Lines() const {
        CLog::Instance().Close();
        std::string bytes = TempDir::Read(dir_.path() / "log.txt");
        std::string text = TextCodec::Utf16LeBytesToUtf8(bytes.size() >= 2 ? bytes.substr(2) : "");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    bool Contains(const std::string& line) const {
        for (const std::string& l : Lines()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

  private:
    TempDir dir_;
};

// Each test: default settings without any proxy, a recording owner of the
// transfer facade, a short server time-out, no CA bundle from outside.
class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CSettings::Instance().Reset();
        CSettings::Instance().SetProxyType("directconnection");
        CSettings::Instance().SetRunMode("hidden");
        unsetenv("CURL_CA_BUNDLE");
        unsetenv("SSL_CERT_FILE");
        owner = WorkerThread::Create<MessageRecorder>();
        owner->Start();
        ApplySettings();
        // Generous, so a TLS handshake on a busy machine never times out; the
        // fault tests that wait for the time-out set a short one themselves.
        internet().SetServerTimeout(5000);
        internet().SetHttpCredentials("", "");
        internet().SetFtpCredentials("", "");
        internet().ClearProxyCredentials();
    }
    void TearDown() override {
        owner->Quit();
        owner->Wait(5s);
        unsetenv("CURL_CA_BUNDLE");
        unsetenv("SSL_CERT_FILE");
    }
    static CInternet& internet() { return CInternet::Instance(); }
    // Hands the settings to the facade the way a run does at its start.
    void ApplySettings() {
        internet().Configure(TransferSetup::From(CSettings::Instance(), owner));
    }

    struct Outcome {
        bool opened = false;
        size_t errors = 0;    // ERROR_ID reports
        size_t steps = 0;     // STEP_ID reports
        size_t progress = 0;  // TRANSFERPROGRESS_ID reports
    };

    // Downloads through the facade and waits until `object` has ended the
    // copy (if one was queued) and every report of it has reached the owner.
    Outcome Fetch(CTransferObject& object, const std::string& location, const std::string& path,
                  bool resume = false, std::chrono::milliseconds deadline = 30s,
                  const TransferLimits& limits = {}) {
        Outcome outcome;
        owner->Clear();
        outcome.opened = internet().DownloadFile(location, path, resume, limits);
        // A download refused before its copy was queued has reported already.
        WaitUntil([&] { return object.CopiesEnded() == object.CopiesQueued(); }, deadline);
        Flush();
        outcome.errors = owner->Count(ERROR_ID);
        outcome.steps = owner->Count(STEP_ID);
        outcome.progress = owner->Count(TRANSFERPROGRESS_ID);
        return outcome;
    }

    // Everything posted to the owner so far has been received.
    void Flush() {
        const size_t sentinels = owner->Count(REFRESH_ID);
        owner->Post(REFRESH_ID);
        owner->WaitFor(REFRESH_ID, sentinels + 1);
    }

    static bool WaitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds deadline = 30s) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::shared_ptr<MessageRecorder> owner;
    TempDir local;
};

// Transfers through the loopback proxy (manual proxy settings): one web
// server and one proxy for the whole suite.
class ProxiedTransferTest : public TransferTest {
  protected:
    static void SetUpTestSuite() {
        web = new LoopbackNginx();
        proxy = new LoopbackProxy();
        ASSERT_TRUE(web->Start());
        ASSERT_TRUE(proxy->Start());
    }
    static void TearDownTestSuite() {
        delete web;
        delete proxy;
        web = nullptr;
        proxy = nullptr;
    }
    void SetUp() override {
        TransferTest::SetUp();
        CSettings::Instance().SetProxyType("manual");
        CSettings::Instance().SetProxyHttp(proxy->Address());
        ApplySettings();
    }

    static inline LoopbackNginx* web = nullptr;
    static inline LoopbackProxy* proxy = nullptr;
};

}  // namespace kivora::test
