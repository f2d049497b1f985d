// The module's warm-up: it runs beside the start of the run on a helper
// thread and must never hold the run's end.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/ui/DialogWatcher.h"
#include "ui/QtUiBackend.h"

namespace kivora::test {
namespace {

TEST(QtUiBackendTest, AWarmUpWaitingForTheApplicationEndsWhenTheRunGoesWithoutOne) {
    EnsureGui();
    for (const char* mode : {"full", ""}) {
        SCOPED_TRACE(mode);
        // This backend never makes the application object (the tests' one
        // exists already), so its warm-up waits until it is told the run ends.
        QtUiBackend backend;
        std::promise<void> ended;
        std::thread warmUp([&] {
            backend.WarmUp(mode);
            ended.set_value();
        });
        std::future<void> done = ended.get_future();
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "it waits for the application object";
        backend.EndWarmUp();
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        warmUp.join();
    }
}

}  // namespace
}  // namespace kivora::test
