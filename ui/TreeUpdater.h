// A tree with check boxes whose items can be locked. Each item records
// whether the user may change it and whether it is checked.
// - A locked item's box is drawn greyed (its text stays normal); clicks and
//   the space key leave it as it is.
// - When the user toggles an item, every descendant takes the new state;
//   checking it also checks every ancestor (unchecking leaves them).
// - With auto-expand on, a click, a double click and the left arrow key
//   expand an item that is not expanded.
// Changes made through the methods here follow none of these rules.
//
// Threads: the GUI thread.
#pragma once

#include <QTreeWidget>

namespace kivora {

class CTreeUpdater : public QTreeWidget {
    Q_OBJECT

  public:
    explicit CTreeUpdater(QWidget* parent = nullptr);

    // Adds an item at the end of `parent`'s children (the top level when null).
    QTreeWidgetItem* InsertItem(const QString& text, bool checked, bool changeable,
                                QTreeWidgetItem* parent = nullptr);
    void SetChecked(QTreeWidgetItem* item, bool checked);
    void SetChangeable(QTreeWidgetItem* item, bool changeable);
    static bool IsChecked(const QTreeWidgetItem* item);
    static bool IsChangeable(const QTreeWidgetItem* item);
    void SetAutoExpand(bool autoExpand) { autoExpand_ = autoExpand; }

    // Every item, depth first in display order.
    QList<QTreeWidgetItem*> AllItems() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnItemChanged(QTreeWidgetItem* item);
    void Expand(QTreeWidgetItem* item);
    // Sets the box without the user's rules.
    void Apply(QTreeWidgetItem* item, bool checked);

    bool autoExpand_ = false;
    bool applying_ = false;
};

}  // namespace kivora
