// The message dialogs' layout numbers.
#include "ui/MessageLayout.h"

#include <gtest/gtest.h>

namespace kivora {
namespace {

using L = CMessageLayout;

TEST(MessageLayoutTest, CollapsedTextButtonsAndEnd) {
    // Banner and line end at 62; text from 75; buttons 23 high; 3 lines of
    // 15 are the least a scrolling text keeps.
    const struct {
        const char* name;
        L::Input in;
        L::Area text;
        int buttonTop;
        int height;
    } cases[] = {
        {"one line", {75, 15, 0, 23, 0, 45, 0}, {75, 15, false}, 103, 139},
        {"ten lines", {75, 150, 0, 23, 0, 45, 0}, {75, 150, false}, 238, 274},
        {"empty", {75, 0, 0, 23, 0, 45, 0}, {75, 0, false}, 88, 124},
        {"just fits", {75, 164, 0, 23, 0, 45, 300}, {75, 164, false}, 252, 288},
        {"capped", {75, 20000, 0, 23, 0, 45, 300}, {75, 176, true}, 264, 300},
        {"screen too small", {75, 20000, 0, 23, 0, 45, 100}, {75, 45, true}, 133, 169},
        {"progress bar", {75, 45, 18, 23, 0, 45, 0}, {75, 45, false}, 164, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const L::Result r = L::Collapsed(c.in);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.middleTop, c.text.top + c.text.height + L::kGap);
        EXPECT_EQ(r.buttonTop, c.buttonTop);
        EXPECT_EQ(r.height, c.buttonTop + c.in.buttonHeight + L::kGap);
        EXPECT_EQ(r.height, c.height);
    }
}

TEST(MessageLayoutTest, ExpandedMoreTextBelowTheButtons) {
    const struct {
        const char* name;
        L::Input in;
        L::Area text;
        L::Area more;
        int height;
    } cases[] = {
        // Buttons 88..111: line at 124, more text from 138.
        {"room enough", {75, 0, 0, 23, 30, 45, 0}, {75, 0, false}, {138, 30, false}, 181},
        // Collapsed the text fills the screen; expanded it gives the more
        // text its need and scrolls, or keeps half the room when both are long.
        {"text gives way", {75, 20000, 0, 23, 30, 45, 300}, {75, 119, true}, {257, 30, false}, 300},
        {"more text scrolls",
         {75, 15, 0, 23, 20000, 45, 300},
         {75, 15, false},
         {153, 134, true},
         300},
        {"both scroll", {75, 20000, 0, 23, 20000, 45, 300}, {75, 74, true}, {212, 75, true}, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const L::Result r = L::Expanded(c.in);
        EXPECT_EQ(r.text, c.text);
        const int buttonsEnd = r.buttonTop + c.in.buttonHeight;
        EXPECT_EQ(r.buttonTop, c.text.top + c.text.height + L::kGap);
        EXPECT_EQ(r.lineTop, buttonsEnd + L::kGap);
        EXPECT_EQ(r.more, c.more);
        EXPECT_EQ(r.more.top, buttonsEnd + L::kMoreOffset);
        EXPECT_EQ(r.height, r.more.top + r.more.height + L::kGap);
        EXPECT_EQ(r.height, c.height);
        if (c.in.maxHeight > 0) {
            EXPECT_LE(r.height, c.in.maxHeight);
        }
    }
}

}  // namespace
}  // namespace kivora
