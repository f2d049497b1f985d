/*
 * Feeds made-up download progress to CTransferRate and checks the speed it reports. The times are
 * passed in, so no test waits on a real clock.
 */
#include "ui/TransferRate.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivora {
namespace {

using namespace std::chrono_literals;

// The bytes are the running total at that moment, not the amount since the previous sample.
struct Sample {
    std::chrono::milliseconds at;
    int64_t bytes;
};

double RateAfter(const std::vector<Sample>& samples) {
    CTransferRate rate;
    const CTransferRate::Clock::time_point start{};
    for (const Sample& sample : samples) {
        rate.Add(sample.bytes, start + sample.at);
    }
    return rate.BytesPerSecond();
}

TEST(TransferRateTest, SpeedOverTheLastSeconds) {
    // In "slowed down" the window at 7s reaches back to 2s: 500,000 bytes in 5s give 100,000. A
    // falling total restarts the measurement: 600,000 bytes from 1s to 3s give 300,000, while half
    // a second after a restart is still too short and gives 0.
    const struct {
        const char* what;
        std::vector<Sample> samples;
        double expected;
    } cases[] = {
        {"nothing seen", {}, 0},
        {"less than a second seen", {{0ms, 0}, {900ms, 5'000'000}}, 0},
        {"steady", {{0ms, 0}, {1s, 1'000'000}, {2s, 2'000'000}}, 1'000'000},
        // Only the last five seconds count: a fast start is forgotten.
        {"slowed down", {{0ms, 0}, {1s, 50'000'000}, {2s, 50'100'000}, {7s, 50'600'000}}, 100'000},
        {"stalled", {{0ms, 0}, {1s, 1'000'000}, {7s, 1'000'000}, {8s, 1'000'000}}, 0},
        // The download went on at another source from its first byte.
        {"started over", {{0ms, 0}, {2s, 4'000'000}, {3s, 0}, {3500ms, 300'000}}, 0},
        {"started over, then steady", {{0ms, 9'000'000}, {1s, 0}, {3s, 600'000}}, 300'000},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RateAfter(c.samples), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kivora
