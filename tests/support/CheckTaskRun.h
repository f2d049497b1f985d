// Runs the check-version task as its owners do and collects its answer, and
// writes update descriptions for it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/Messages.h"
#include "tests/support/DescriptionTestUtil.h"
#include "tests/support/TestRun.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/CheckVersion.h"

namespace kivora::test {

struct CheckOutcome {
    uint32_t id = 0;  // TASKCOMPLETE_ID, ERROR_ID, or 0 when nothing came
    int64_t kind = -1;
    std::string text;
    size_t reports = 0;  // answers received in all
};

// Starts a CCheckVersion owned by `owner`, waits for its first answer, ends
// it and waits for its end.
inline CheckOutcome CheckRunTask(const std::shared_ptr<MessageRecorder>& owner,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    owner->Clear();
    auto task = WorkerThread::Create<CCheckVersion>(TestRun());
    task->SetOwner(owner);
    task->Start();
    task->Post(COMMAND_ID, COMMAND_START);
    CheckOutcome outcome;
    outcome.id = owner->WaitForAny({ERROR_ID, TASKCOMPLETE_ID}, deadline);
    task->Quit();
    task->Wait(deadline);
    // Everything the task posted before it ended has been received.
    const size_t sentinels = owner->Count(REFRESH_ID);
    owner->Post(REFRESH_ID);
    owner->WaitFor(REFRESH_ID, sentinels + 1);
    for (const Message& m : owner->Messages()) {
        if (m.id == ERROR_ID || m.id == TASKCOMPLETE_ID) {
            if (outcome.reports++ == 0) {
                outcome.kind = m.wParam;
                outcome.text = m.text;
            }
        }
    }
    return outcome;
}

// A plain (UTF-16) update description with the given version; the
// description's own self-update switch is off unless `selfUpdate`.
// `general` goes into GENERAL after the other elements.
inline std::string CheckDescription(const std::string& version, const std::string& body = {},
                                    bool selfUpdate = false, bool checkSeparately = false,
                                    const std::string& general = {}) {
    return Utf16File("<UPDATEINFO><GENERAL><VERSION>" + version + "</VERSION><SELFUPDATE>" +
                     (selfUpdate ? "true" : "false") + "</SELFUPDATE><CHECKSEPARATELY>" +
                     (checkSeparately ? "true" : "false") + "</CHECKSEPARATELY>" + general +
                     "</GENERAL>" + body + "</UPDATEINFO>");
}

inline std::string CheckSequence(const std::string& minimum, const std::string& location) {
    return "<SEQUENCE><MINIMUMVERSION>" + minimum + "</MINIMUMVERSION><LOCATION>" + location +
           "</LOCATION></SEQUENCE>";
}

// A loopback port that nothing listens on.
inline int CheckClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace kivora::test
