// Test entry point. Every test program runs with HOME, the XDG folders, the
// registry folder and TMPDIR pointed into one private temporary folder, so no
// test can touch the real home folder, and a system restart only runs /bin/true.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void PointAt(const char* name, const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    setenv(name, path.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kivora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return 2;
    }
    const fs::path root = pattern;
    PointAt("HOME", root / "home");
    PointAt("XDG_CONFIG_HOME", root / "home/.config");
    PointAt("XDG_DATA_HOME", root / "home/.local/share");
    PointAt("XDG_CACHE_HOME", root / "home/.cache");
    // The per-user state folder follows HOME ($HOME/.local/state), never the caller's.
    unsetenv("XDG_STATE_HOME");
    PointAt("XDG_RUNTIME_DIR", root / "run");
    PointAt("KIVORA_REGISTRY_DIR", root / "registry");
    PointAt("TMPDIR", root / "tmp");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    // No test may ever restart the machine: a restart request runs this.
    setenv("KIVORA_RESTART_COMMAND", "/bin/true", 1);
    // The child of the Wayland test chooses its platform as the updater does.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("KIVORA_WAYLAND_CHILD")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(root, ec);
    return result;
}
