// SPDX-License-Identifier: GPL-3.0-or-later
// A single-selection list box that behaves as the classic desktop's list box:
// once a name is selected, no click or key clears the selection (Ctrl+click
// on the selected name, Ctrl+Space, a click below the last name); and with
// nothing selected, Home or Down selects the first name and End or Up the
// last, where Qt's list would only move its current-item frame.
#pragma once

#include <QListWidget>

namespace app {

class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace app
