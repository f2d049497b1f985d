// The "state" check: a location needs its update unless it stands exactly
// as the record says, and a link never passes for what it points to.
#include "description/FileState.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "description/FileDigest.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Runs every kind against the same small tree. A "nofile" record accepts a folder at its location
// but no file or link. A "nofolder" record fails only for an empty folder: one that still holds
// something counts as done, as does a file in its place. An unknown kind never matches, so its
// location would be updated.
TEST(FileStateTest, EachKindMatchesOnlyWhatItDescribes) {
    TempDir dir;
    const std::string file = dir.Write("file", "bytes").string();
    // Sets the mode explicitly, since that of a new file depends on the umask of the process.
    fs::permissions(file, static_cast<fs::perms>(0755), fs::perm_options::replace);
    // The target is compared as the text stored in the link, so the matching record says "file"
    // and not the full path.
    fs::create_symlink("file", dir / "link");
    fs::create_directories(dir / "empty");
    fs::permissions(dir / "empty", static_cast<fs::perms>(0700), fs::perm_options::replace);
    dir.Write("full/x", "x");
    const std::string md5 = CFileDigest::Md5(file);
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    // An empty mode means that the permission bits are not compared. The hash matters for the kind
    // "file" and the target for "link"; the other rows leave them empty.
    struct Case {
        const char* what;
        std::string location, kind, hash, target;
        std::optional<uint32_t> mode;
        bool matches;
    } cases[] = {
        {"the file", at("file"), "file", md5, "", 0755, true},
        {"the file, any mode", at("file"), "file", md5, "", std::nullopt, true},
        {"another mode", at("file"), "file", md5, "", 0644, false},
        {"other bytes", at("file"), "file", std::string(32, '0'), "", 0755, false},
        {"a link to the file", at("link"), "file", md5, "", std::nullopt, false},
        {"no file", at("none"), "file", md5, "", std::nullopt, false},
        {"the link", at("link"), "link", "", "file", std::nullopt, true},
        {"another target", at("link"), "link", "", "other", std::nullopt, false},
        {"a file is no link", at("file"), "link", "", "file", std::nullopt, false},
        {"the folder", at("empty"), "folder", "", "", 0700, true},
        {"a folder of other bits", at("empty"), "folder", "", "", 0755, false},
        {"a file is no folder", at("file"), "folder", "", "", std::nullopt, false},
        {"nofile: nothing there", at("none"), "nofile", "", "", std::nullopt, true},
        {"nofile: a folder there", at("empty"), "nofile", "", "", std::nullopt, true},
        {"nofile: a file there", at("file"), "nofile", "", "", std::nullopt, false},
        {"nofile: a link there", at("link"), "nofile", "", "", std::nullopt, false},
        {"nofolder: nothing there", at("none"), "nofolder", "", "", std::nullopt, true},
        {"nofolder: a file there", at("file"), "nofolder", "", "", std::nullopt, true},
        {"nofolder: an empty folder", at("empty"), "nofolder", "", "", std::nullopt, false},
        {"nofolder: a folder with something in it", at("full"), "nofolder", "", "", std::nullopt,
         true},
        {"an unknown kind", at("file"), "other", md5, "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps values of the previous one from leaking in.
        CFileData data;
        data.location = c.location;
        data.kind = c.kind;
        data.hash = c.hash;
        data.target = c.target;
        data.mode = c.mode;
        EXPECT_EQ(CFileState::Matches(data), c.matches) << c.what;
    }
}

}  // namespace
}  // namespace kivora::test
