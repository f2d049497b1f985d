#include "platform/PrivateFallbackFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;

std::string Prefix() {
    return "kivora-" + std::to_string(::geteuid()) + "-";
}

// The folder is made with a random name, private, and found again by later
// runs; folders of its form that are a link, open to others or another
// user's are passed over, never used.
TEST(PrivateFallbackFolderTest, MadeWithARandomNameAndFoundAgainWhenOurs) {
    test::TempDir base;
    // Planted ahead of any name mkdtemp can give ("-" sorts before letters
    // and digits), so each would be chosen if it were taken for ours.
    const fs::path open = base / (Prefix() + "--open");
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    fs::create_directory_symlink(base.path(), base / (Prefix() + "--link"));
    if (::geteuid() == 0) {
        const fs::path foreign = base / (Prefix() + "--foreign");
        fs::create_directory(foreign);
        fs::permissions(foreign, fs::perms::owner_all);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    const std::string made = PrivateFallbackFolder::ChooseIn(base.path().string());
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(std::regex_match(fs::path(made).filename().string(),
                                 std::regex(Prefix() + "[A-Za-z0-9]{6}")))
        << made;
    EXPECT_EQ(fs::symlink_status(made).type(), fs::file_type::directory);
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
    EXPECT_EQ(PrivateFallbackFolder::ChooseIn(base.path().string()), made) << "found again";

    // Two of ours (two first runs at once): every run takes the first.
    const fs::path earlier = base / (Prefix() + "0000aa");
    fs::create_directory(earlier);
    fs::permissions(earlier, fs::perms::owner_all);
    EXPECT_EQ(PrivateFallbackFolder::ChooseIn(base.path().string()), earlier.string());
}

}  // namespace
}  // namespace kivora
