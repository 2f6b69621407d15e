// SPDX-License-Identifier: GPL-3.0-or-later
// The controls of the entry screen's window, held in one object as a form
// holds its controls: built with the window (frmEntry::buildWindow) and
// dropped with it by resetting the screen's one pointer. Only the screen's
// own files include this.
#pragma once

#include "screens/entries/entry_layout.h"
#include "screens/entries/find_window.h"
#include "screens/entries/frmEntry.h"

#include <QPointer>

#include <array>
#include <vector>

class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;

struct frmEntry::Controls {
    // The controls that the layout places (kEntryControls), in tab-index
    // order.
    QLabel* lblTitle = nullptr;
    QPushButton* cmdReturn = nullptr;
    QLabel* lblDate = nullptr;
    QDateEdit* dtpDate = nullptr;
    QLabel* lblSubject = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLabel* lblEntry = nullptr;
    QPlainTextEdit* txtEntry = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdAccept = nullptr;
    QPushButton* cmdCancel = nullptr;
    // The same controls by their key in the layout, each put here as it is
    // built from its row of kEntryControls.
    std::array<QWidget*, entries::kEntryControlCount> placed{};

    QMenuBar* mnuBar = nullptr;
    QMenu* mnuJournal = nullptr;
    std::vector<QAction*> journalActions;
    // Said at the right of the menu bar: the end of the journal was reached.
    QLabel* lblStatus = nullptr;
    // The area under the menu bar that holds the controls as designed.
    QWidget* area = nullptr;
    // Made when Find is first chosen; a window of its own over this one.
    QPointer<entries::FindWindow> findWindow;
};
