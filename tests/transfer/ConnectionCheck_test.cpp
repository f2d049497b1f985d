// The connection test against listening and closed ports on loopback.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/LoopbackProcess.h"
#include "tests/support/LoopbackRawServer.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/ConnectionCheck.h"

namespace kivora::test {
namespace {

// Records what the connection test does with the auto-dial switch.
class RecordingAutodial : public CAutodialSetting {
  public:
    explicit RecordingAutodial(int value) : value_(value) {}
    int Read() override { return value_; }
    // Records the value and makes it current as well, so a Read after a Write gives what was
    // written last, as with a real switch.
    void Write(int value) override {
        writes.push_back(value);
        value_ = value;
    }
    std::vector<int> writes;

  private:
    int value_;
};

class ConnectionCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CSettings::Instance().Reset();
        CSettings::Instance().SetServerTimeout(2000);
        ASSERT_TRUE(listening.Start());
        openTarget = "127.0.0.1:" + listening.Url("").substr(17);
        closedTarget = "127.0.0.1:" + std::to_string(LoopbackProcess::FreePort());
    }
    // The setting is installed on the class, not on an object, so the recorder would outlive its
    // test if it were not taken out here.
    void TearDown() override { CConnectionCheck::SetAutodialSetting(nullptr); }

    // Counts whole lines, not parts of lines. Each comparison adds 0 or 1, so the result is the
    // number of targets that were logged as failed.
    static size_t FailedLines(LogCapture& log) {
        size_t n = 0;
        for (const std::string& line : log.Lines()) {
            n += line == "CConnectionTest::TestConnection Connection Failed.";
        }
        return n;
    }

    static ConnectionSettings Targets(const std::string& first, const std::string& second,
                                      int port) {
        ConnectionSettings targets;
        targets.testHost1 = first;
        targets.testHost2 = second;
        targets.testPort = port;
        return targets;
    }
    static constexpr int kTimeoutMs = 2000;  // the suite's server time-out

    LoopbackRawServer listening;
    std::string openTarget, closedTarget;
};

TEST_F(ConnectionCheckTest, SecondTargetUpIsEnoughAndTheFirstFailureIsLogged) {
    // The server does not listen on the common port 80, so success also shows that a port written
    // in the target wins over the common one.
    const ConnectionSettings targets = Targets(closedTarget, openTarget, 80);
    LogCapture log;
    EXPECT_TRUE(CConnectionCheck::CheckConnection(targets, kTimeoutMs));
    EXPECT_EQ(FailedLines(log), 1u);
}

TEST_F(ConnectionCheckTest, BothTargetsDownIsNoConnection) {
    // The empty second target is not skipped silently. It counts as a failed one and logs its own
    // line, hence two lines below.
    const ConnectionSettings targets = Targets(closedTarget, "", 80);
    LogCapture log;
    EXPECT_FALSE(CConnectionCheck::CheckConnection(targets, kTimeoutMs));
    EXPECT_EQ(FailedLines(log), 2u);
}

TEST_F(ConnectionCheckTest, CommonPortAppliesToPlainHostNames) {
    const int port = std::stoi(openTarget.substr(10));
    const ConnectionSettings targets = Targets("127.0.0.1", "127.0.0.1", port);
    EXPECT_TRUE(CConnectionCheck::CheckConnection(targets, kTimeoutMs));
    EXPECT_TRUE(CConnectionCheck::TestConnection("127.0.0.1", port, 1000));
}

TEST_F(ConnectionCheckTest, AutodialIsOffDuringTheTestAndRestoredAfter) {
    const ConnectionSettings targets = Targets(openTarget, openTarget, 80);
    // A switch that is on (1) is written twice, 0 before the test and 1 after it. One that is
    // already off, or whose state is unknown, must not be written at all.
    struct Case {
        int before;
        std::vector<int> writes;
    } cases[] = {{1, {0, 1}}, {0, {}}, {CAutodialSetting::kUnknown, {}}};
    for (const Case& c : cases) {
        // A new recorder for each row starts with no writes. The shared pointer lets the test read
        // them after the check has used the object.
        auto autodial = std::make_shared<RecordingAutodial>(c.before);
        CConnectionCheck::SetAutodialSetting(autodial);
        EXPECT_TRUE(CConnectionCheck::CheckConnection(targets, kTimeoutMs));
        EXPECT_EQ(autodial->writes, c.writes) << c.before;
    }
}

}  // namespace
}  // namespace kivora::test
