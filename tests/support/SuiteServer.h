// A loopback server shared by the tests of one suite: started before the
// suite's first test and stopped after its last, so each suite pays for one
// start. A fixture derives from SuiteServer<Server> (or SuiteServer<Server,
// Base> to keep another fixture's helpers) and reaches the server as
// `server`; a suite that needs files on it from the start adds them in its
// own SetUpTestSuite() after calling this one.
#pragma once

#include <gtest/gtest.h>

namespace kivora::test {

template <class Server, class Base = ::testing::Test>
class SuiteServer : public Base {
  protected:
    static void SetUpTestSuite() {
        server = new Server();
        ASSERT_TRUE(server->Start()) << "the loopback server did not start";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    static inline Server* server = nullptr;
};

}  // namespace kivora::test
