/*
 * Keeps a check tree consistent from the itemChanged signal. Two data roles on an item hold
 * whether it may be changed and its last recorded state; a box that differs from the record is
 * taken as a toggle by the user and passed down to the descendants and, when checked, up to the
 * ancestors. Writes made by Apply and SetChangeable run under applying_, so the signals they raise
 * are ignored. The delegate reads the first role to grey locked boxes.
 */
#include "ui/TreeUpdater.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kivora {
namespace {

// The item's record: whether the user may change it, and the state it had
// before the latest change (to tell a toggle from other changes).
constexpr int kChangeableRole = Qt::UserRole + 1;
constexpr int kRecordedRole = Qt::UserRole + 2;

// Draws a greyed box over the box of a locked item.
class LockedBoxDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // An item on which the role was never set reads as false and so counts as locked.
        if (index.data(kChangeableRole).toBool()) {
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionViewItem box = item;
        box.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
        box.state &= ~QStyle::State_Enabled;
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
        box.state |= item.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        box.palette.setCurrentColorGroup(QPalette::Disabled);
        // Clears the box that the base class has just drawn, so the greyed one does not mix with
        // it.
        painter->fillRect(box.rect, option.palette.base());
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }
};

}  // namespace

CTreeUpdater::CTreeUpdater(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setItemDelegate(new LockedBoxDelegate(this));
    connect(this, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { OnItemChanged(item); });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Expand(item); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { Expand(item); });
}

QTreeWidgetItem* CTreeUpdater::InsertItem(const QString& text, bool checked, bool changeable,
                                          QTreeWidgetItem* parent) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    Apply(item, checked);
    SetChangeable(item, changeable);
    if (parent) {
        parent->addChild(item);
    } else {
        addTopLevelItem(item);
    }
    return item;
}

void CTreeUpdater::SetChecked(QTreeWidgetItem* item, bool checked) {
    Apply(item, checked);
}

void CTreeUpdater::SetChangeable(QTreeWidgetItem* item, bool changeable) {
    // The changes below raise itemChanged at once for an item in the tree. The old value is put
    // back at the end, so a nested call cannot end an outer guard early.
    const bool was = applying_;
    applying_ = true;
    item->setData(0, kChangeableRole, changeable);
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The item stays enabled either way, which keeps its text normal; losing ItemIsUserCheckable
    // is what stops clicks and the space key.
    item->setFlags(changeable ? flags | Qt::ItemIsUserCheckable : flags & ~Qt::ItemIsUserCheckable);
    applying_ = was;
}

bool CTreeUpdater::IsChecked(const QTreeWidgetItem* item) {
    return item->checkState(0) == Qt::Checked;
}

bool CTreeUpdater::IsChangeable(const QTreeWidgetItem* item) {
    return item->data(0, kChangeableRole).toBool();
}

QList<QTreeWidgetItem*> CTreeUpdater::AllItems() const {
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(const_cast<CTreeUpdater*>(this)); *it; ++it) {
        items.append(*it);
    }
    return items;
}

void CTreeUpdater::Apply(QTreeWidgetItem* item, bool checked) {
    const bool was = applying_;
    applying_ = true;
    // The box and the record are two separate changes. Between them they differ, which without the
    // guard would look like a toggle by the user.
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    item->setData(0, kRecordedRole, checked);
    applying_ = was;
}

void CTreeUpdater::OnItemChanged(QTreeWidgetItem* item) {
    const bool checked = IsChecked(item);
    if (applying_ || item->data(0, kRecordedRole).toBool() == checked) {
        return;
    }
    if (!IsChangeable(item)) {
        // The record differs from the box here, so it equals !checked, and this puts the box back.
        Apply(item, !checked);
        return;
    }
    Apply(item, checked);
    // Walks the subtree with a list instead of recursion; locked descendants are set too.
    QList<QTreeWidgetItem*> below{item};
    while (!below.isEmpty()) {
        QTreeWidgetItem* current = below.takeLast();
        for (int i = 0; i < current->childCount(); ++i) {
            Apply(current->child(i), checked);
            below.append(current->child(i));
        }
    }
    if (checked) {
        // Ticking A under an unticked root also ticks the root but leaves A's sibling B alone;
        // unticking A later leaves the root ticked.
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
            Apply(up, true);
        }
    }
}

void CTreeUpdater::Expand(QTreeWidgetItem* item) {
    if (autoExpand_ && item && !item->isExpanded()) {
        item->setExpanded(true);
    }
}

void CTreeUpdater::keyPressEvent(QKeyEvent* event) {
    QTreeWidgetItem* item = currentItem();
    // Items that are expanded or have no children keep the base class's handling of the key.
    if (autoExpand_ && event->key() == Qt::Key_Left && item && item->childCount() > 0 &&
        !item->isExpanded()) {
        item->setExpanded(true);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

}  // namespace kivora
