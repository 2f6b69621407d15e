// SPDX-License-Identifier: GPL-3.0-or-later
// The classic list box; see list_box.h.
#include "app/list_box.h"

#include <QKeyEvent>

namespace app {

ListBox::ListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // Only ever a new selection in place of the old one: never a bare clear,
    // a deselection or a toggle.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    if (selectedItems().isEmpty() && count() > 0 && event->modifiers() == Qt::NoModifier) {
        int row = -1;
        switch (event->key()) {
        case Qt::Key_Home:
        case Qt::Key_Down:
            row = 0;
            break;
        case Qt::Key_End:
        case Qt::Key_Up:
            row = count() - 1;
            break;
        default:
            break;
        }
        if (row >= 0) {
            setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
            scrollToItem(item(row));
            event->accept();
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

} // namespace app
