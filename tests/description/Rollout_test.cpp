/*
 * Tests how an update is offered to a share of installations. Each state folder holds an
 * identifier, made on first use; its digest together with application and version gives a place
 * from 0 to 99, which is weighed against the share. The tests switch state folders through the
 * environment to act as many installations, and check that the identifier is private and not taken
 * through a link.
 */
#include "description/Rollout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "description/InstallationId.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

// Points the per-user state folder at `folder` for the life of the object.
class StateHome {
  public:
    explicit StateHome(const std::filesystem::path& folder) {
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~StateHome() { ::unsetenv("XDG_STATE_HOME"); }
};

TEST(RolloutTest, InstallationsInTheirOwnStateFoldersAreOfferedTheirShare) {
    constexpr int kInstallations = 400;
    test::TempDir root;
    int offered10 = 0;
    for (int i = 0; i < kInstallations; ++i) {
        // Must exist before the first IsOffered call, which looks up the identifier in this
        // folder. All the calls of one round then speak for the same installation.
        StateHome home(root.path() / std::to_string(i));
        const bool at10 = CRollout::IsOffered(10, "Rollout App", "2.0");
        offered10 += at10 ? 1 : 0;
        // Raising the share only adds installations; none at 0, all at 100.
        EXPECT_TRUE(!at10 || CRollout::IsOffered(50, "Rollout App", "2.0")) << i;
        EXPECT_FALSE(CRollout::IsOffered(0, "Rollout App", "2.0")) << i;
        EXPECT_TRUE(CRollout::IsOffered(100, "Rollout App", "2.0")) << i;
    }
    // A share of 10 percent of 400 is 40; the bounds allow 24 to 56, because the places are spread
    // by a digest and not dealt out evenly.
    EXPECT_GE(offered10, kInstallations * 6 / 100);
    EXPECT_LE(offered10, kInstallations * 14 / 100);
}

TEST(RolloutTest, PlaceIsTheDigestsFirstEightBytesModuloAHundred) {
    // sha256 of "00000000000000000000000000000000:App:1.0" starts with
    // 8d675102579aa701 (printf %s ... | sha256sum): 10189201752450574081 % 100.
    EXPECT_EQ(CRollout::Place(std::string(32, '0'), "App", "1.0"), 81);
    // The version is part of the digest, so an installation gets a new place with each release and
    // is not always among the first.
    EXPECT_NE(CRollout::Place(std::string(32, '0'), "App", "1.0"),
              CRollout::Place(std::string(32, '0'), "App", "1.1"));
}

TEST(RolloutTest, IdentifierIsMadeOncePrivateAndNeverThroughALink) {
    test::TempDir root;
    StateHome home(root.path());
    const std::string id = CInstallationId::Get();
    ASSERT_EQ(id.size(), CInstallationId::kDigits);
    EXPECT_EQ(CInstallationId::Get(), id);
    const std::filesystem::path file = root.path() / "kivora" / CInstallationId::kFileName;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type and keeps the permission and special bits, so none of the
    // special bits may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A link planted where the identifier goes is neither followed nor replaced.
    std::filesystem::remove(file);
    const std::filesystem::path planted = root.Write("planted", "");
    std::filesystem::create_symlink(planted, file);
    // An empty string reports that no identifier could be had.
    EXPECT_EQ(CInstallationId::Get(), "");
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::file_size(planted), 0u);
    // Without an identifier there is no place to compare, so the update is not offered even at a
    // share of 99.
    EXPECT_FALSE(CRollout::IsOffered(99, "App", "1.0"));
}

}  // namespace
}  // namespace kivora
