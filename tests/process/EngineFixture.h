// Shared set-up for tests that drive whole updates through CUpdateProcess:
// a private log file, an empty update model and event table, scripted task
// threads, a hidden mode without pauses, and scripted windows standing in for
// "full", "silent" and "verysilent".
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/Settings.h"
#include "description/EventTable.h"
#include "description/UpdateFile.h"
#include "process/EngineServices.h"
#include "process/ModeHidden.h"
#include "process/UpdateProcess.h"
#include "tests/support/EngineLogFile.h"
#include "tests/support/EngineScriptedTask.h"
#include "tests/support/EngineScriptedWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestRun.h"

namespace kivora::test {

using namespace std::chrono_literals;

inline const char* EventName(int slot) {
    static const char* names[CEventTable::kSlots] = {"ONNEWVERSION",
                                                     "ONNONEWVERSION",
                                                     "BEFOREHTMLMESSAGE",
                                                     "AFTERHTMLMESSAGE",
                                                     "BEFORELICENSE",
                                                     "AFTERLICENSE",
                                                     "",
                                                     "",
                                                     "BEFORESELECTUPDATE",
                                                     "AFTERSELECTUPDATE",
                                                     "BEFOREDOWNLOAD",
                                                     "AFTERDOWNLOAD",
                                                     "BEFOREINSTALL",
                                                     "AFTERINSTALL",
                                                     "BEFOREROLLBACK",
                                                     "AFTERROLLBACK",
                                                     "ONCLOSE"};
    return names[slot];
}

inline EventAction MakeAction(const std::string& type) {
    EventAction action;
    action.type = type;
    return action;
}

// Default settings, an empty update model and event table, and engine
// services whose hidden mode answers without pauses.
inline EngineServices FreshEngineServices() {
    CSettings::Instance().Reset();
    CUpdateFile::Instance().Clear();
    CEventTable::Instance().Clear();
    EngineServices services = EngineServices::Basic();
    services.windows["hidden"] = [](const ModeWindowContext& context) {
        return std::make_unique<CModeHidden>(context, CModeHidden::Timing{0ms, 0ms});
    };
    return services;
}

class EngineTest : public ::testing::Test {
  protected:
    EngineTest() : log_(dir_ / "UpdaterLog.Log") {}

    void SetUp() override {
        services_ = FreshEngineServices();
        for (const char* mode : {"full", "silent", "verysilent"}) {
            services_.windows[mode] = ScriptedWindowFactory(inbox_);
        }
        services_.finishUpdate = [this](const RunState&) { ++finishes_; };
        // A closeapplication action whose file name is an event's name marks
        // that the event fired; nothing is ever running.
        services_.isApplicationRunning = [this](const std::string& fileName) {
            std::lock_guard lock(mutex_);
            fired_.push_back(fileName);
            return false;
        };
    }

    void TearDown() override {
        if (engine_ && !engine_->Wait(0ms)) {
            engine_->Quit();
            engine_->Wait(10s);
        }
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
    }

    // Puts a marker action into every event slot.
    void MarkEvents() {
        for (int slot = 0; slot < CEventTable::kSlots; ++slot) {
            if (*EventName(slot)) {
                AddAction(slot, Marker(EventName(slot)));
            }
        }
    }
    static EventAction Marker(const std::string& name) {
        EventAction action = MakeAction(EventAction::kCloseApplication);
        action.fileName = name;
        return action;
    }
    static void AddAction(int slot, EventAction action) {
        CEventTable::Instance().Slot(slot).actions.push_back(std::move(action));
    }
    std::vector<std::string> Fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

    // Gives the update a web page, an agreement and sections "core"
    // (selected) and "extras" (not selected).
    static void FillContent(bool page, bool agreement, bool sections) {
        CUpdateFile& update = CUpdateFile::Instance();
        if (page) {
            update.pageAddress = "http://127.0.0.1/news.html";
        }
        if (agreement) {
            update.agreementText = "Terms";
        }
        if (sections) {
            CSectionData core;
            core.name = "core";
            core.version = "2.1";
            core.selected = true;
            update.AddSection(core);
            CSectionData extras;
            extras.name = "extras";
            extras.version = "1.0";
            update.AddSection(extras);
        }
    }

    void Start(const std::string& mode) {
        CSettings::Instance().SetRunMode(mode);
        tasks_.Install(services_.tasks);
        engine_ = WorkerThread::Create<CUpdateProcess>(TestRun(), services_);
        ASSERT_TRUE(engine_->Start());
    }
    bool Ended() { return engine_->Wait(10s); }
    void Command(int64_t command, int64_t argument = 0) {
        engine_->Post(COMMAND_ID, command, argument);
    }
    // Waits for a window message and fails the test when it does not come.
    WindowInbox::Entry Expect(uint32_t id, std::optional<int64_t> wParam = std::nullopt) {
        auto entry = inbox_->WaitFor(id, wParam);
        EXPECT_TRUE(entry) << "window message 0x" << std::hex << id << " not received";
        return entry.value_or(WindowInbox::Entry{});
    }
    std::vector<std::string> LogLines() { return log_.Lines(); }
    // The task names of the "starting task: " lines, in order.
    std::vector<std::string> StartedTasks(const std::vector<std::string>& lines) {
        std::vector<std::string> names;
        const std::string prefix = "starting task: ";
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                names.push_back(line.substr(prefix.size()));
            }
        }
        return names;
    }

    TempDir dir_;
    EngineLogFile log_;
    EngineServices services_;
    ScriptedTasks tasks_;
    std::shared_ptr<WindowInbox> inbox_ = std::make_shared<WindowInbox>();
    std::shared_ptr<CUpdateProcess> engine_;
    std::atomic<int> finishes_{0};
    std::mutex mutex_;
    std::vector<std::string> fired_;  // GUARDED_BY(mutex_)
};

}  // namespace kivora::test
