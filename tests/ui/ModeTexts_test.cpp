#include "ui/ModeTexts.h"

#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/Settings.h"
#include "lang/Language.h"

namespace kivora {
namespace {

TEST(ModeTextsTest, ItemNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b.dll (copy)", "b.dll"},
        {"/opt/x/y.so (register)", "y.so"},
        {"plain.txt", "plain.txt"},
        {"/opt/x/name (1).txt (unzip)", "name (1).txt"},
        {"", ""},
        {"dir/", ""},
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(ModeTexts::ItemName(text), name) << text;
    }
}

TEST(ModeTextsTest, ErrorTextsByKind) {
    CLanguage::Instance().Clear();
    CSettings::Instance().Reset();
    CSettings::Instance().SetAppName("Demo");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_NODISKSPACE, 5242880, ""),
              "Insufficient diskspace! 5 mb needed");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_NODISKSPACE, 1048575, ""),
              "Insufficient diskspace! 0 mb needed");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_COPYFILE, 0, "/opt/a/b.bin (copy)"),
              "Can't copy file b.bin");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_CLOSEAPP, 0, "Demo (x)"),
              "Demo (x) must be closed before installing the updates.\nPlease try again later");
    EXPECT_EQ(ModeTexts::SilentError(77, 0, "x"), ModeTexts::SilentError(ERROR_UNKNOWN, 0, "x"));

    const ErrorDialogText unknown = ModeTexts::ErrorDialog(ERROR_UNKNOWN, 0, "");
    EXPECT_TRUE(unknown.more.empty()) << "kind 0 has no more text";
    EXPECT_EQ(ModeTexts::ErrorDialog(-3, 0, "").caption, unknown.caption);
    const ErrorDialogText missing = ModeTexts::ErrorDialog(ERROR_FILENOTFOUND, 0, "/x/y.dat");
    EXPECT_EQ(missing.heading, "Error");
    EXPECT_NE(missing.explanation.find("y.dat"), std::string::npos);
    EXPECT_FALSE(missing.more.empty());
    EXPECT_EQ(missing.okText, "OK");
}

TEST(ModeTextsTest, Questions) {
    CLanguage::Instance().Clear();
    CSettings::Instance().SetAppName("Demo");
    ConfirmationText text;
    ASSERT_TRUE(ModeTexts::Question(QUESTION_REGISTERFILE, "/usr/lib/x.so", false, text));
    EXPECT_EQ(text.heading, "Confirmation required");
    EXPECT_NE(text.text.find("x.so"), std::string::npos);
    EXPECT_EQ(text.text.find("/usr/lib"), std::string::npos);
    ConfirmationText byUser;
    ConfirmationText asked;
    ASSERT_TRUE(ModeTexts::Question(QUESTION_CLOSEAPP, "Editor", true, byUser));
    ASSERT_TRUE(ModeTexts::Question(QUESTION_CLOSEAPP, "Editor", false, asked));
    EXPECT_NE(byUser.text, asked.text);
    EXPECT_FALSE(ModeTexts::Question(9, "x", false, text));
}

TEST(ModeTextsTest, ProgressBars) {
    const std::pair<int64_t, std::string> cases[] = {
        {0, "[" + std::string(20, ' ') + "]"},
        {45, "[" + std::string(8, '|') + std::string(12, ' ') + "]"},
        {100, "[" + std::string(20, '|') + "]"},
        {-5, "[" + std::string(20, ' ') + "]"},
        {250, "[" + std::string(20, '|') + "]"},
    };
    for (const auto& [percent, bar] : cases) {
        EXPECT_EQ(ModeTexts::ProgressBar(percent), bar) << percent;
    }
}

}  // namespace
}  // namespace kivora
