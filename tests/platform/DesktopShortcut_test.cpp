/*
 * Writes desktop entries into scratch folders, reads them back as text and has gio start some of
 * them. A started program proves itself by writing a mark file, so the tests see what arguments
 * really arrive after quoting and unescaping. The entry that runs its program once goes through
 * the same launch helper, which then also shows that the entry has gone.
 */
#include "platform/DesktopShortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/AutostartOnce.h"
#include "platform/File.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

using test::TempDir;

// Launches an entry the way a desktop does (gio follows the desktop-entry
// rules for quoting and escapes) and waits for `mark` to appear.
bool LaunchAndWait(const std::string& entry, const std::filesystem::path& mark) {
    // gio can return before the started program has done its work, so the mark is polled for up to
    // ten seconds.
    test::RunChild({"/usr/bin/gio", "launch", entry});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The shell creates the redirected file before anything is written to it, so existence
        // alone could let a caller read an empty mark.
        if (std::filesystem::exists(mark) && std::filesystem::file_size(mark) > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DesktopShortcutTest, EntryStartsTargetWithItsArgumentsIntact) {
    TempDir dir;
    const std::string mark = (dir / "mark").string();
    ShortcutSpec shortcut;
    shortcut.target = "/bin/sh";
    // After the -c script, "sh" becomes $0, so "two words" is $1, the odd text is $2 and the mark
    // path is $3.
    shortcut.arguments = {"-c",
                          "printf '%s|%s' \"$1\" \"$2\" > \"$3\"",
                          "sh",
                          "two words",
                          "odd \"$HOME\" `x` 100% \\",
                          mark};
    shortcut.linkFile = (dir / "menu/My App.desktop").string();
    shortcut.description = "Line one\nLine two";
    shortcut.workingDirectory = dir.str();
    shortcut.iconFile = "/usr/share/icons/app.png";
    ASSERT_TRUE(DesktopShortcut::Create(shortcut));

    std::string text = TempDir::Read(shortcut.linkFile);
    EXPECT_NE(text.find("Name=My App\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment=Line one\\nLine two\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=/usr/share/icons/app.png\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(shortcut.linkFile.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    ASSERT_TRUE(LaunchAndWait(shortcut.linkFile, mark)) << text;
    EXPECT_EQ(TempDir::Read(mark), "two words|odd \"$HOME\" `x` 100% \\");
}

TEST(DesktopShortcutTest, OptionalKeysOnlyWhenGivenAndLongPathsRefused) {
    TempDir dir;
    ShortcutSpec shortcut;
    shortcut.target = "/usr/bin/true";
    shortcut.linkFile = (dir / "plain.desktop").string();
    // A relative icon path yields no Icon line, unlike the absolute one in the test above.
    shortcut.iconFile = "icon.png";
    shortcut.iconIndex = -1;
    ASSERT_TRUE(DesktopShortcut::Create(shortcut));
    std::string text = TempDir::Read(shortcut.linkFile);
    EXPECT_EQ(text.find("Comment="), std::string::npos);
    EXPECT_EQ(text.find("Path="), std::string::npos);
    EXPECT_EQ(text.find("Icon="), std::string::npos);

    // 260 letters exceed the 255 bytes that common Linux file systems allow for one name.
    shortcut.linkFile = dir.str() + std::string(260, 'x') + ".desktop";
    EXPECT_FALSE(DesktopShortcut::Create(shortcut));
}

TEST(DesktopShortcutTest, LinksPlantedAtTheEntryOrItsTemporaryNamesAreNotFollowed) {
    TempDir dir;
    ShortcutSpec shortcut;
    shortcut.target = "/usr/bin/true";
    shortcut.linkFile = (dir / "app.desktop").string();
    const std::filesystem::path victim = dir.Write("victim", "keep");
    // The fixed name an earlier version wrote through, and the names tried now.
    for (const std::string& name :
         {shortcut.linkFile + ".tmp", File::TemporaryName(shortcut.linkFile, 0),
          File::TemporaryName(shortcut.linkFile, 1), shortcut.linkFile}) {
        // Temporary names carry the process id, so they match what Create tries because both run
        // in this process.
        std::filesystem::create_symlink(victim, name);
    }
    ASSERT_TRUE(DesktopShortcut::Create(shortcut));
    EXPECT_EQ(TempDir::Read(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(shortcut.linkFile));
    EXPECT_NE(TempDir::Read(shortcut.linkFile).find("Exec=/usr/bin/true\n"), std::string::npos);
}

TEST(AutostartOnceTest, EntryRunsTheProgramOnceAndRemovesItself) {
    TempDir dir;
    const auto mark = dir / "started";
    // Folder and file name both hold a space, so the entry has to quote the path.
    const auto program =
        dir.Write("my app/run me.sh", "#!/bin/sh\necho started > \"" + mark.string() + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_TRUE(AutostartOnce::Add("Updater application restart My App", program.string()));
    const std::string entry = AutostartOnce::EntryPath("Updater application restart My App");
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(entry.find(' '), std::string::npos);

    ASSERT_TRUE(LaunchAndWait(entry, mark));
    // LaunchAndWait returns as soon as the mark has content, so the entry must be gone by then;
    // nothing here waits for its removal.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace kivora
