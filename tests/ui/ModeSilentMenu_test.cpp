// The silent mode's tooltip text and its menu for each state of an update.
#include "ui/ModeSilentMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/ModeSilent.h"
#include "ui/ModeTexts.h"
#include "ui/SystemTray.h"

namespace kivora::test {
namespace {

// Checks the silent mode's texts and menu without running an update. Tooltips come straight from a
// filled Tooltip value; menus are filled by CModeSilentMenu::Fill from a State, then either turned
// into strings by Items and compared as a whole, or triggered action by action to see which
// commands reach the callback.
TEST(ModeSilentTooltipTest, NamesTheApplicationThePhaseAndThePercent) {
    const struct {
        bool installing;
        int percent;
        const char* text;
    } cases[] = {
        {false, 0, "Editor: downloading 0%"},
        {false, 62, "Editor: downloading 62%"},
        {true, 100, "Editor: installing 100%"},
    };
    for (const auto& c : cases) {
        CModeSilent::Tooltip tooltip;
        tooltip.installing = c.installing;
        tooltip.percent = c.percent;
        EXPECT_EQ(tooltip.Text("Editor"), c.text);
    }
    CModeSilent::Tooltip longer;
    // The tooltip starts with the 200 x's of the name, so after the cut to kTooltipLength 127 of
    // them are left and neither phase nor percent.
    const QString shown = CSystemTray::Cut(
        QString::fromStdString(longer.Text(std::string(200, 'x'))), CSystemTray::kTooltipLength);
    EXPECT_EQ(shown, QString(127, 'x'));
}

// The menu as text: "About  kivoraupdater...", "-" for separators, "(x)"
// after a greyed item, "+pic" after one with a picture.
std::vector<std::string> Items(const QMenu& menu) {
    std::vector<std::string> items;
    for (const QAction* action : menu.actions()) {
        std::string item = action->isSeparator() ? "-" : action->text().toStdString();
        if (!action->isSeparator() && !action->isEnabled()) {
            item += " (x)";
        }
        // About has a picture in each tested state, so it gets no mark here; the test checks its
        // icon on its own.
        if (!action->isSeparator() && !action->icon().isNull() &&
            CModeSilentMenu::Command(*action) != CModeSilentMenu::kAbout) {
            item += " +pic";
        }
        items.push_back(item);
    }
    return items;
}

class ModeSilentMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureGui();
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        picture.save(QString::fromStdString((dir_ / "site.png").string()));
        // The first path climbs two folders, yet its file lies directly in dir_, which the test
        // passes as updaterTemp; the picture must still be found. The text "-" makes a separator,
        // and missing.png leaves its item without a picture.
        popups_ = {{"Web site", "http://127.0.0.1/", "", "../../site.png", ""},
                   {"-", "", "", "", ""},
                   {"Manual", "/nonexistent/manual.pdf", "", "missing.png", ""}};
    }

    TempDir dir_;
    std::vector<PopupItem> popups_;
};

TEST_F(ModeSilentMenuTest, ItsContentFollowsTheStateOfTheUpdate) {
    using List = std::vector<std::string>;
    const std::string about = "About  kivoraupdater...";
    const struct {
        const char* what;
        bool finished, forceUpdate;
        List items;
    } cases[] = {
        {"running", false, false, {about, "-", "Exit"}},
        {"running, must not be stopped", false, true, {about, "-", "Exit (x)"}},
        {"finished", true, false, {about, "-", "Web site +pic", "-", "Manual", "Exit"}},
        {"finished, was forced", true, true, {about, "-", "Web site +pic", "-", "Manual", "Exit"}},
    };
    for (const auto& c : cases) {
        QMenu menu;
        CModeSilentMenu::State state;
        state.finished = c.finished;
        state.forceUpdate = c.forceUpdate;
        // The items are passed in the running cases too, so their absence there is the menu's own
        // choice. Likewise forceUpdate greys Exit only while the update is unfinished.
        state.popupItems = popups_;
        state.updaterTemp = dir_.str();
        CModeSilentMenu::Fill(menu, state);
        EXPECT_EQ(Items(menu), c.items) << c.what;
        EXPECT_EQ(menu.defaultAction(), menu.actions().front()) << c.what;
        EXPECT_FALSE(menu.actions().front()->icon().isNull()) << "About has the program's picture";
    }
}

TEST_F(ModeSilentMenuTest, OnlyTheFirstTenItemsAreShownAndEachCarriesItsCommand) {
    CModeSilentMenu::State state;
    state.finished = true;
    for (int i = 0; i < 12; ++i) {
        state.popupItems.push_back({"Item " + std::to_string(i), "", "", "", ""});
    }
    QMenu menu;
    std::vector<int> chosen;
    CModeSilentMenu::Fill(menu, state, [&](int command) { chosen.push_back(command); });
    ASSERT_EQ(menu.actions().size(), 13) << "About, separator, ten items, Exit";
    for (QAction* action : menu.actions()) {
        // Thirteen actions are triggered but twelve commands expected: the separator must report
        // nothing, and items 10 and 11 are not there to trigger.
        action->trigger();
    }
    std::vector<int> expected{CModeSilentMenu::kAbout};
    for (int i = 0; i < 10; ++i) {
        expected.push_back(CModeSilentMenu::kFirstPopupItem + i);
    }
    expected.push_back(CModeSilentMenu::kExit);
    EXPECT_EQ(chosen, expected);
    // Pins the number itself: the tenth item is 32781, so the first is 32772.
    EXPECT_EQ(CModeSilentMenu::kFirstPopupItem + 9, 32781);
}

}  // namespace
}  // namespace kivora::test
