// Runs a program for a test and collects its exit code and output.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kivora::test {

struct ChildResult {
    int exitCode = -1;  // -1 also when killed after the deadline
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::string workingDirectory;
    // Variables to set ("" value: unset) on top of the test's environment.
    // QT_QPA_PLATFORM is unset unless given here.
    std::map<std::string, std::string> environment;
    std::chrono::milliseconds deadline{60000};
};

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The updater built beside the tests.
std::string UpdaterBinary();

}  // namespace kivora::test
