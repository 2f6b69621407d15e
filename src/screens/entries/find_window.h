// SPDX-License-Identifier: GPL-3.0-or-later
// "Find in My Entries": a window with a text box and a list. As the user
// types, the list shows the signed-in user's entries whose subject or body
// holds the text (letter case ignored for every letter of Windows-1252),
// newest first, each with its date, subject and the words around the first
// match. Enter or a double-click picks that date on the entry screen and
// closes the window.
//
// Each keystroke starts a search afresh from the newest entry (an
// EntrySearch); the search goes on through older entries a slice at a time
// from a zero-length timer, each slice holding the event loop a few
// milliseconds at most, and its results are shown as they are found. So
// the window opens at once and typing is never held up by a long journal.
// Besides the list, the window keeps only the newest entries that its
// searches have read (RecentEntries, bounded), from which the next
// keystroke's search starts; they are let go when the window is opened
// again, when the journal changes and when the window hides. A hidden
// window searches nothing.
#pragma once

#include "screens/entries/entry_search.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace entries {

class FindWindow : public QWidget {
    Q_OBJECT
public:
    using Searcher = std::function<std::unique_ptr<EntrySearch>(const QString& text, RecentEntries* recent)>;
    using Picker = std::function<void(const QDate&)>;

    // searcher starts a search of the user's entries for a text; picker
    // shows a date on the entry screen.
    FindWindow(QWidget* parent, Searcher searcher, Picker picker);
    ~FindWindow() override;

    // Shows the window, the text box focused with its text selected, and
    // searches again.
    void open();
    // Searches again; for a journal changed while the window is open.
    void reload();
    // The newest entries the window holds for its next search.
    const RecentEntries& recentEntries() const { return recent_; }

    // A search is under way (it goes on from a zero-length timer).
    bool searching() const { return search_ != nullptr; }
    int found() const;

signals:
    // The list is complete for the text in the box.
    void searchFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startSearch();
    void searchSlice();
    void finishSearch();
    // Adds the rows found since the last time to the list.
    void showPending();
    void pick(QTreeWidgetItem* item);
    // Moves the list's selection by `rows`, never past either end.
    void step(int rows);

    Searcher searcher_;
    Picker picker_;
    std::unique_ptr<EntrySearch> search_;
    RecentEntries recent_;
    std::vector<FoundEntry> pending_;  // found, not yet in the list
    QElapsedTimer shownAt_;            // since rows were last added

    QLineEdit* txtFind = nullptr;
    QTreeWidget* lstFound = nullptr;
    QLabel* lblFound = nullptr;

    QTimer timer_;
};

} // namespace entries
