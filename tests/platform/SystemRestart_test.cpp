/*
 * Points KIVORA_RESTART_COMMAND at a script that leaves a mark file, then at a missing file, to
 * check that a request runs the command and reports failure.
 */
#include "platform/SystemRestart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

TEST(SystemRestartTest, RunsTheConfiguredCommandInsteadOfRestarting) {
    test::TempDir dir;
    const auto mark = dir / "restarted";
    const auto script = dir.Write("restart.sh", "#!/bin/sh\ntouch \"" + mark.string() + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("KIVORA_RESTART_COMMAND", script.c_str(), 1);
    EXPECT_TRUE(SystemRestart::Current().Request());
    // Looked for at once, so Request must not return before the command has ended.
    EXPECT_TRUE(std::filesystem::exists(mark));

    setenv("KIVORA_RESTART_COMMAND", (dir / "missing").c_str(), 1);
    EXPECT_FALSE(SystemRestart::Current().Request());
    setenv("KIVORA_RESTART_COMMAND", "/bin/true", 1);
}

}  // namespace
}  // namespace kivora
