// The section tree's rules, driven by real clicks and keys.
#include "ui/TreeUpdater.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <map>
#include <string>

#include "tests/ui/DialogWatcher.h"

namespace kivora::test {
namespace {

// a (changeable) with b (changeable, child d) and c (locked), all shown.
class Tree {
  public:
    // InsertItem's second argument is the checked state and the third says whether the user may
    // change it, so c alone is locked. The tree is expanded, sized and exposed before a test acts,
    // because a click needs a row that is laid out on screen.
    explicit Tree(bool allChecked) {
        tree_.SetAutoExpand(true);
        items_["a"] = tree_.InsertItem("a", allChecked, true);
        items_["b"] = tree_.InsertItem("b", allChecked, true, items_["a"]);
        items_["c"] = tree_.InsertItem("c", allChecked, false, items_["a"]);
        items_["d"] = tree_.InsertItem("d", allChecked, true, items_["b"]);
        tree_.expandAll();
        tree_.resize(300, 200);
        tree_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree_));
    }
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree itself. The point is 9 pixels in from the row's left edge and halfway down, on the
    // check box.
    void ClickBox(const std::string& name) {
        const QRect row = tree_.visualItemRect(items_[name]);
        QTest::mouseClick(tree_.viewport(), Qt::LeftButton, {},
                          QPoint(row.left() + 9, row.center().y()));
    }
    // A key press goes to the tree, which applies it to the current item, so the item is made
    // current first.
    void Space(const std::string& name) {
        tree_.setCurrentItem(items_[name]);
        QTest::keyClick(&tree_, Qt::Key_Space);
    }
    // "abcd" with "x" for checked and "-" for not.
    std::string States() const {
        std::string states;
        for (const char* name : {"a", "b", "c", "d"}) {
            states += CTreeUpdater::IsChecked(items_.at(name)) ? 'x' : '-';
        }
        return states;
    }

    // Members are initialised in the order they are declared, so this must stay above tree_. The
    // comma expression makes the call and yields true.
    const bool gui_ = (EnsureGui(), true);  // before any widget
    CTreeUpdater tree_;
    std::map<std::string, QTreeWidgetItem*> items_;
};

TEST(TreeUpdaterTest, ToggleRules) {
    struct Case {
        const char* what;
        bool allChecked;
        bool space;  // else a click on the box
        const char* item;
        const char* after;
    } cases[] = {
        {"checking a leaf checks its ancestors only", false, false, "d", "xx-x"},
        {"the space key does the same", false, true, "d", "xx-x"},
        {"unchecking a parent unchecks every descendant, locked ones too", true, false, "a",
         "----"},
        {"unchecking a middle item leaves its parent", true, false, "b", "x-x-"},
        {"a locked item ignores a click", false, false, "c", "----"},
        {"a locked item ignores the space key", true, true, "c", "xxxx"},
    };
    // Each case builds its own tree, so no toggle carries over. In "x-x-", unchecking b takes its
    // child d along, while a and c keep their marks.
    for (const Case& c : cases) {
        Tree tree(c.allChecked);
        c.space ? tree.Space(c.item) : tree.ClickBox(c.item);
        EXPECT_EQ(tree.States(), c.after) << c.what;
    }
}

TEST(TreeUpdaterTest, MethodsSetStatesWithoutTheRulesAndAutoExpandOpensItems) {
    Tree tree(false);
    // Set from code, d alone changes: "---x", where a click on the same box gives "xx-x".
    tree.tree_.SetChecked(tree.items_["d"], true);
    EXPECT_EQ(tree.States(), "---x");
    tree.tree_.SetChecked(tree.items_["c"], true);
    EXPECT_EQ(tree.States(), "--xx") << "a locked item can still be set by its owner";

    tree.items_["a"]->setExpanded(false);
    tree.tree_.setCurrentItem(tree.items_["a"]);
    // Left closes an item or moves to its parent and never opens one, so finding a open afterwards
    // is the work of auto-expand.
    QTest::keyClick(&tree.tree_, Qt::Key_Left);
    EXPECT_TRUE(tree.items_["a"]->isExpanded());
    tree.items_["a"]->setExpanded(false);
    const QRect row = tree.tree_.visualItemRect(tree.items_["a"]);
    // This click lands near the row's right end, away from the check box.
    QTest::mouseClick(tree.tree_.viewport(), Qt::LeftButton, {},
                      QPoint(row.right() - 5, row.center().y()));
    EXPECT_TRUE(tree.items_["a"]->isExpanded());
}

}  // namespace
}  // namespace kivora::test
