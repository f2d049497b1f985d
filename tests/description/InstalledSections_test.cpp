// The installed-sections store and its file.
#include "description/InstalledSections.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DescriptionTestUtil.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

TEST(InstalledSectionsTest, NamesAreRecordedAndLookedUpInLowerCase) {
    CInstalledSections store;
    store.SetInstalledVersion("Core", "1.2");
    EXPECT_EQ(store.GetInstalledVersion("core"), "1.2");
    EXPECT_EQ(store.GetInstalledVersion("CORE"), "1.2");
    EXPECT_EQ(store.GetInstalledVersion("docs"), "0.0.0.0");
    store.SetInstalledVersion("CoRe", "1.3");
    ASSERT_EQ(store.Count(), 1) << "an existing entry is replaced";
    EXPECT_EQ(store.Entry(0).first, "core");
    EXPECT_EQ(store.Entry(0).second, "1.3");
}

// The names come out in lower case because SetInstalledVersion stored them that way, and the
// ampersand and quotes are escaped as attribute text. Loading must undo the escaping and keep the
// order for the entries to compare equal.
TEST(InstalledSectionsTest, SavesTheExactTextAndReadsItBack) {
    TempDir dir;
    const std::string path = (dir / "sections_App.xml").string();
    CInstalledSections store;
    store.SetInstalledVersion("Core", "1.2");
    store.SetInstalledVersion("Docs & \"More\"", "1.0");
    ASSERT_TRUE(store.SaveSectionsFile(path));
    EXPECT_EQ(TempDir::Read(path),
              "<?xml version=\"1.0\" ?><SECTIONS>\r\n"
              "<SECTION name=\"core\" version=\"1.2\"/>\r\n"
              "<SECTION name=\"docs &amp; &quot;more&quot;\" version=\"1.0\"/>\r\n"
              "</SECTIONS>\r\n");

    CInstalledSections loaded;
    loaded.LoadSectionsFile(path);
    EXPECT_EQ(loaded.Entries(), store.Entries());
    // Loading appends; nothing is cleared first.
    loaded.LoadSectionsFile(path);
    // Two entries from each of the two loads; the second load does not replace entries of the same
    // name.
    EXPECT_EQ(loaded.Count(), 4);
    std::error_code ec;
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path(), ec)->path().filename(),
              "sections_App.xml")
        << "no temporary file is left behind";
}

// Having nothing to save counts as success, so a true result does not mean that a file exists.
TEST(InstalledSectionsTest, AnEmptyStoreWritesNoFile) {
    TempDir dir;
    const std::string path = (dir / "sections_App.xml").string();
    CInstalledSections store;
    EXPECT_TRUE(store.SaveSectionsFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Unlike SetInstalledVersion, loading keeps the case found in the file. A SECTION without a
// version still makes an entry. Text in UTF-16 is recognised by its mark, and without the mark it
// yields no entries. A file that cannot be used leaves the store empty and raises no error.
TEST(InstalledSectionsTest, LoadsNamesAsWrittenAndIgnoresUnreadableFiles) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        size_t entries;
    } cases[] = {
        {"UTF-8 as written by hand",
         "<SECTIONS><SECTION name=\"Core\" version=\"2.0\"/><SECTION name=\"x\"/></SECTIONS>", 2},
        {"UTF-16 with its mark",
         Utf16File("<SECTIONS><SECTION name=\"Core\" version=\"2.0\"/></SECTIONS>"), 1},
        {"UTF-16 without its mark",
         Utf16File("<SECTIONS><SECTION name=\"Core\" version=\"2.0\"/></SECTIONS>", false), 0},
        {"no SECTIONS", "<OTHER><SECTION name=\"Core\" version=\"2.0\"/></OTHER>", 0},
        {"garbage", "\x01\x02<<<>>", 0},
    };
    for (const Case& c : cases) {
        const auto path = dir.Write("s.xml", c.bytes);
        // Loading appends, so each case needs a new store for its count to be right.
        CInstalledSections store;
        store.LoadSectionsFile(path.string());
        ASSERT_EQ(static_cast<size_t>(store.Count()), c.entries) << c.what;
        // Entry(0) may be asked for only when something was loaded.
        if (c.entries > 0) {
            EXPECT_EQ(store.Entry(0).first, "Core") << c.what << ": no lower-casing on load";
            EXPECT_EQ(store.Entry(0).second, "2.0") << c.what;
        }
    }
    CInstalledSections store;
    store.LoadSectionsFile((dir / "missing.xml").string());
    EXPECT_EQ(store.Count(), 0);
}

}  // namespace
}  // namespace kivora::test
