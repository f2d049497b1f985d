/*
 * Checks that the install journal can be read back after normal use and after damage. The journal
 * is a text file whose first record names the application and its version; undo steps and state
 * marks follow as tab-separated lines with a checksum. Create starts a journal, Append adds
 * records, Load rebuilds the state and Reopen continues an existing file. The tests compare the
 * rebuilt undo steps and whether the run still counts as unfinished.
 */
#include "install/InstallJournal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Tabs separate the fields and line breaks end the records, so a path containing them must be
// escaped. The backslash followed by a letter t at the end must come back as two characters, not
// as a tab.
const std::string kOdd = "/app/a\tb\nc\\d\re \xC3\xA9 \\t";

// The order matters: the test checks the flag behind Own by index, expecting it at 1 and 3, where
// the last argument is true, and not at 2.
std::vector<RestoreActionPtr> SampleActions() {
    return {
        std::make_shared<CRestoreActionCopy>("/rb/1-x", kOdd),
        std::make_shared<CRestoreActionCopy>("/rb/2-settings", "/up/Kivora.ini", false, true),
        std::make_shared<CRestoreActionDelete>("/app/new"),
        std::make_shared<CRestoreActionDelete>("/up/sections_App.xml", true),
        std::make_shared<CRestoreActionRegistry>("HKEY_CURRENT_USER\\S\\N", RegValue::FromDword(7)),
        CRestoreActionRegistry::Missing("HKEY_CURRENT_USER\\New\\V", "HKEY_CURRENT_USER\\New"),
        std::make_shared<CRestoreActionUnregister>("/app/c.so")};
}

std::vector<JournalRecord> RecordsOf(const std::vector<RestoreActionPtr>& actions) {
    std::vector<JournalRecord> records;
    for (const RestoreActionPtr& action : actions) {
        records.push_back(CInstallJournal::ForAction(*action));
    }
    return records;
}

TEST(InstallJournalTest, ReadsBackEveryUndoStepAndTheRunsState) {
    TempDir dir;
    const std::string path = (dir / "journal").string();
    auto journal = CInstallJournal::Create(path, "My\tApp", "1.0");
    ASSERT_TRUE(journal);
    EXPECT_FALSE(CInstallJournal::Create(path, "My\tApp", "1.0")) << "never over an old journal";
    const std::vector<RestoreActionPtr> actions = SampleActions();
    ASSERT_TRUE(journal->Append(RecordsOf(actions)));

    std::optional<JournalState> state = CInstallJournal::Load(path);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->application, "My\tApp");
    EXPECT_EQ(state->versionBefore, "1.0");
    EXPECT_EQ(state->processes, std::vector<int64_t>{::getpid()});
    ASSERT_EQ(state->actions.size(), actions.size());
    for (size_t i = 0; i < actions.size(); ++i) {
        // The entries are pointers to separate objects, so their text lines are compared rather
        // than the pointers.
        EXPECT_EQ(state->actions[i]->Line(), actions[i]->Line()) << i;
    }
    EXPECT_TRUE(state->actions[1]->Own());
    EXPECT_FALSE(state->actions[2]->Own());
    EXPECT_TRUE(state->actions[3]->Own());
    EXPECT_TRUE(state->Unfinished());

    // The marks are appended to the same journal one after another, so each expectation covers all
    // the marks so far. This is why installed stays true to the end, and only the last mark,
    // rolledback, finishes the run.
    struct Mark {
        JournalRecord record;
        bool installed, unfinished;
    } marks[] = {
        {{"installed", {}}, true, true},
        {{"rollback", {"99"}}, true, true},
        {{"undone", {"5"}}, true, true},
        {{"rolledback", {}}, true, false},
    };
    for (const Mark& mark : marks) {
        ASSERT_TRUE(journal->Append({mark.record}, false));
        state = CInstallJournal::Load(path);
        ASSERT_TRUE(state) << mark.record.kind;
        EXPECT_EQ(state->installed, mark.installed) << mark.record.kind;
        EXPECT_EQ(state->Unfinished(), mark.unfinished) << mark.record.kind;
    }
    // Creating the journal recorded this process, and the rollback mark added 99 behind it.
    EXPECT_EQ(state->processes, (std::vector<int64_t>{::getpid(), 99}));
}

// A power cut or a kill during a large write can leave the last line half
// written: reading stops before it, and everything before it counts; a
// rollback reopening the journal writes its records where that ends.
TEST(InstallJournalTest, ADamagedTailEndsTheJournalWhereItsLastWholeRecordEnds) {
    const std::string header = CInstallJournal::Line({"journal", {"1", "App", "1.0"}});
    const std::string copy = CInstallJournal::Line({"copy", {"/rb/1-a", "/app/a"}});
    const std::string deleted = CInstallJournal::Line({"delete", {"/app/b"}});
    const std::string committed = CInstallJournal::Line({"committed", {}});
    // The expected number of actions counts the records before the first damaged line. A committed
    // record after that line is not read, so the run stays unfinished.
    struct Case {
        const char* what;
        std::string text;
        size_t actions;
        bool unfinished;
    } cases[] = {
        {"whole", header + copy + deleted + committed, 2, false},
        {"last line without its end", header + copy + deleted + committed.substr(0, 5), 2, true},
        {"last record cut in its checksum", header + copy + deleted.substr(0, deleted.size() - 3),
         1, true},
        {"a changed byte", header + copy + "delete\t/app/c" + deleted.substr(13) + committed, 1,
         true},
        {"an unknown record", header + copy + CInstallJournal::Line({"format", {}}) + committed, 1,
         true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.Write("journal", c.text);
        std::optional<JournalState> state = CInstallJournal::Load((dir / "journal").string());
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(state->actions.size(), c.actions) << c.what;
        EXPECT_EQ(state->Unfinished(), c.unfinished) << c.what;
        // A rollback's records written after a damaged tail must be read.
        std::unique_ptr<CInstallJournal> reopened =
            CInstallJournal::Reopen((dir / "journal").string());
        ASSERT_TRUE(reopened) << c.what;
        // If these records were written after the damaged line, Load would stop before reaching
        // them and still report the run as unfinished.
        ASSERT_TRUE(reopened->Append({{"rollback", {"7"}}, {"rolledback", {}}}));
        state = CInstallJournal::Load((dir / "journal").string());
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(state->actions.size(), c.actions) << c.what;
        EXPECT_FALSE(state->Unfinished()) << c.what;
    }
    // None of these begins with a valid header: the file is empty, starts with another record, has
    // 2 instead of 1 in the first field, or lacks the checksum. Load then returns nothing rather
    // than an empty state.
    for (const std::string& foreign :
         {std::string(), copy, CInstallJournal::Line({"journal", {"2", "App", "1.0"}}),
          std::string("journal\t1\tApp\t1.0\n")}) {
        dir.Write("journal", foreign);
        EXPECT_FALSE(CInstallJournal::Load((dir / "journal").string())) << foreign;
    }
    EXPECT_FALSE(CInstallJournal::Load((dir / "missing").string()));
}

}  // namespace
}  // namespace kivora::test
