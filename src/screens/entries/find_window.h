// SPDX-License-Identifier: GPL-3.0-or-later
// "Find in My Entries": a window with a text box and a list. As the user
// types, the list shows the signed-in user's entries whose subject or body
// holds the text (letter case ignored for every letter of Windows-1252),
// newest first, each with its date, subject and the words around the first
// match. Enter or a double-click picks that date on the entry screen and
// closes the window.
//
// The entries are read and unscrambled once each time the window is opened
// (or the journal changes while it is open); a search then scans memory, a
// slice at a time from a zero-length timer, so that typing is never held up
// by a long journal: each keystroke starts the search afresh.
#pragma once

#include "screens/entries/journal.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace entries {

class FindWindow : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<std::vector<JournalEntry>()>;
    using Picker = std::function<void(const QDate&)>;

    // loader reads the user's entries, newest first; picker shows a date on
    // the entry screen.
    FindWindow(QWidget* parent, Loader loader, Picker picker);

    // Reads the entries again and shows the window, the text box focused
    // with its text selected. Throws store::StoreError when reading fails.
    void open();
    // Reads the entries again and repeats the search; for a journal changed
    // while the window is open.
    void reload();

    bool searching() const { return timer_.isActive(); }
    int found() const;

signals:
    // The list is complete for the text in the box.
    void searchFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startSearch();
    void searchSlice();
    void pick(QTreeWidgetItem* item);
    // Moves the list's selection by `rows`, never past either end.
    void step(int rows);

    Loader loader_;
    Picker picker_;
    FindIndex index_;

    QLineEdit* txtFind = nullptr;
    QTreeWidget* lstFound = nullptr;
    QLabel* lblFound = nullptr;

    QTimer timer_;
    QString needle_;       // folded
    qsizetype needleLength_ = 0;
    int next_ = 0;         // the next entry to look at
};

} // namespace entries
