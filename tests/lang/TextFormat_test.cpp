#include "lang/TextFormat.h"

#include <gtest/gtest.h>

#include "lang/Language.h"

namespace kivora {
namespace {

TEST(TextFormatTest, FillsPlaceholdersInOrderAndNeverReadsPastTheValues) {
    struct Case {
        const char* format;
        std::initializer_list<TextArg> values;
        const char* expected;
    };
    const Case cases[] = {
        {"Close %s", {"Editor"}, "Close Editor"},
        {"%s in %d seconds, %s", {"App", 59, "now"}, "App in 59 seconds, now"},
        {"%d%% done", {45}, "45% done"},
        {"100%%", {}, "100%"},
        {"%s and %s", {"one"}, "one and %s"},       // a value short: stays as written
        {"only %s", {"a", "b", "c"}, "only a"},     // extra values are ignored
        {"%x %5d %", {"a"}, "%x %5d %"},            // no other printf sequence acts
        {"%d %s", {"text", int64_t{7}}, "text 7"},  // order, not kind, decides
        {"%s", {"%s %d %%"}, "%s %d %%"},           // inserted text is not searched again
        {"", {"a"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTextFormat::Fill(c.format, c.values), c.expected) << c.format;
    }
}

TEST(TextFormatTest, NamedTextsComeFromTheLanguageTable) {
    CLanguage::Instance().Clear();
    EXPECT_EQ(CLanguage::KeyOf(IDS_GENERAL_OK), "IDS_GENERAL_OK");
    EXPECT_EQ(CTextFormat::Text(IDS_CLOSEAPPLICATION_TITLE, {"Editor"}), "Close Editor");
    EXPECT_EQ(ErrorTextId(3), IDS_ERROR_NODISKSPACE);
    EXPECT_EQ(ErrorTextId(99), IDS_ERROR_UNKNOWN);
}

}  // namespace
}  // namespace kivora
