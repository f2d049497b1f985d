// The decisions of the hidden mode, message by message.
#include "process/ModeHidden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Messages.h"

namespace kivora::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the engine: records what the window posts.
class Recorder : public WorkerThread {
  public:
    // Waits until at least count messages have arrived or five seconds have passed, then returns a
    // copy made under the lock. After a timeout the result is shorter than asked for, so the
    // caller has to check its size.
    std::vector<Message> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return received_.size() >= count; });
        return received_;
    }

  protected:
    // Runs on the recorder's own thread while the test waits on another, hence the lock. The
    // notification comes after the lock is released, so the woken waiter can take it at once.
    void OnMessage(const Message& message) override {
        {
            std::lock_guard lock(mutex_);
            received_.push_back(message);
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> received_;
};

// One row of the table: the message given to the window and the reply expected from it. Of the
// reply, id, wParam and lParam are compared, but not the text.
struct Decision {
    uint32_t id;
    int64_t wParam;
    // What the window posts back; nullopt: nothing.
    std::optional<Message> answer;
};

// Steps that would wait for a user are reported complete as soon as they start, and questions are
// answered with yes. An error leads to the rollback, except for the lack of a new version, which
// simply finishes.
TEST(ModeHiddenTest, DecidesLikeAnUnattendedUpdate) {
    const auto command = [](int64_t code, int64_t argument = 0) {
        return Message{COMMAND_ID, code, argument, {}, {}};
    };
    const auto message = [](uint32_t id, int64_t wParam, int64_t lParam = 0) {
        return Message{id, wParam, lParam, {}, {}};
    };
    const Decision decisions[] = {
        {TASKSTARTED_ID, TASK_HTMLMESSAGE, message(TASKCOMPLETE_ID, TASK_HTMLMESSAGE)},
        {TASKSTARTED_ID, TASK_AGREEMENT, message(TASKCOMPLETE_ID, TASK_AGREEMENT)},
        {TASKSTARTED_ID, TASK_SELECTSECTIONS, message(TASKCOMPLETE_ID, TASK_SELECTSECTIONS)},
        {TASKSTARTED_ID, TASK_DOWNLOAD, std::nullopt},
        {TASKCOMPLETE_ID, TASK_INIT, command(COMMAND_NEXTTASK)},
        {TASKCOMPLETE_ID, TASK_CHECKVERSION, command(COMMAND_NEXTTASK)},
        {TASKCOMPLETE_ID, TASK_HTMLMESSAGE, std::nullopt},
        {TASKCOMPLETE_ID, TASK_SELECTSECTIONS, std::nullopt},
        {TASKCOMPLETE_ID, TASK_DOWNLOAD, command(COMMAND_NEXTTASK)},
        {TASKCOMPLETE_ID, TASK_INSTALL, command(COMMAND_FINISH)},
        {TASKCOMPLETE_ID, TASK_ROLLBACK, command(COMMAND_FINISH)},
        {TASKCOMPLETE_ID, 8, command(COMMAND_NEXTTASK)},
        {ERROR_ID, ERROR_NONEWVERSION, command(COMMAND_FINISH)},
        {ERROR_ID, ERROR_SERVER, command(COMMAND_STARTTASK, TASK_ROLLBACK)},
        {ERROR_ID, ERROR_NODISKSPACE, command(COMMAND_STARTTASK, TASK_ROLLBACK)},
        {QUESTION_ID, QUESTION_CLOSEAPP, message(QUESTIONANSWER_ID, QUESTION_CLOSEAPP, ANSWER_YES)},
        {QUESTION_ID, QUESTION_REGISTERFILE,
         message(QUESTIONANSWER_ID, QUESTION_REGISTERFILE, ANSWER_YES)},
        {REGISTERRESULT_ID, 0, message(CONTINUE_ID, 0)},
        {FILEPROGRESS_ID, 50, std::nullopt},
        {SHOWNOTIFIER_ID, 0, std::nullopt},
    };
    for (const Decision& d : decisions) {
        SCOPED_TRACE(::testing::Message() << std::hex << d.id << " " << std::dec << d.wParam);
        // Each row has its own engine and window, so a late message from one row cannot be counted
        // in the next.
        auto engine = WorkerThread::Create<Recorder>();
        engine->Start();
        ModeWindowContext context;
        context.engine = engine;
        context.task = TASK_DOWNLOAD;  // announces a task that needs no answer
        // Runs the work at once on the calling thread, so the test needs no second thread for it.
        context.postToEngineThread = [](std::function<void()> work) { work(); };
        CModeHidden window(context, CModeHidden::Timing{0ms, 0ms});
        ASSERT_TRUE(window.Create());
        window.PostWindowMessage(Message{d.id, d.wParam, 0, "item", {}});
        // A final marker shows that everything before it has arrived.
        engine->Post(REFRESH_ID);
        // The marker is one message and a reply comes before it, so two are expected with a reply
        // and one without. A row without reply thus proves silence without waiting for a timeout.
        std::vector<Message> got = engine->WaitFor(d.answer ? 2 : 1);
        engine->Quit();
        engine->Wait(5s);
        ASSERT_EQ(got.size(), d.answer ? 2u : 1u);
        if (d.answer) {
            EXPECT_EQ(got[0].id, d.answer->id);
            EXPECT_EQ(got[0].wParam, d.answer->wParam);
            EXPECT_EQ(got[0].lParam, d.answer->lParam);
        }
        window.Destroy();
        // The window is destroyed and the engine has ended by now. Nothing is expected of the
        // message; posting it must merely do no harm.
        window.PostWindowMessage(Message{TASKCOMPLETE_ID, TASK_INIT, 0, {}, {}});
    }
}

}  // namespace
}  // namespace kivora::test
