// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a text in the signed-in user's entries, newest first, a slice at a
// time, with nothing kept but what the list shows: each entry is read from
// the store, unscrambled and matched in its code-page bytes (one byte a
// character, letter case folded by a table), and let go; an entry that holds
// the text gives its date, its subject and the words around the first match.
// Letter case is ignored for every letter of Windows-1252; the subject is
// looked at before the body, whose line breaks are matched as shown ("\n").
// No index of the texts is ever written or kept: the entries stay as private
// as they are stored.
#pragma once

#include "screens/entries/journal.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TextScrambler;

namespace store { class Database; }

namespace entries {

// An entry that holds the text, as the find window lists it.
struct FoundEntry {
    QDate date;
    QString subject;
    QString context;  // the words around the first match, on one line
};

class EntrySearch {
public:
    // A search for `text` (as typed) in the user's entries. The database is
    // held for as long as the search lasts.
    EntrySearch(std::shared_ptr<store::Database> db, const QString& user, const QString& text);
    ~EntrySearch();
    EntrySearch(const EntrySearch&) = delete;
    EntrySearch& operator=(const EntrySearch&) = delete;

    // Reads the next `count` entries at most (the next older ones) and
    // appends those that hold the text to `found`. Throws
    // store::StoreError when the store cannot be read.
    void step(int count, std::vector<FoundEntry>& found);
    // Every entry has been looked at.
    bool finished() const;
    // The long date of each entry that could not be read (it holds a
    // character that this program never writes); such an entry is left out
    // and the search goes on.
    const std::vector<QDate>& unreadable() const { return unreadable_; }

private:
    // The entry's subject and body unscrambled into subject_ and body_ (the
    // body's "\r\n" as "\n"); false when a text holds a character outside
    // the code page.
    bool unscramble(const StoredEntry& e);
    std::optional<qsizetype> find(const std::string& plain);

    std::shared_ptr<store::Database> db_;
    EntryWalk walk_;
    std::string needle_;         // folded code-page bytes
    bool impossible_ = false;    // the text holds a character no entry can hold
    std::string subject_;        // the entry being looked at, plain
    std::string body_;
    std::string folded_;         // the field being matched, folded
    std::vector<QDate> unreadable_;
};

// The words around a match at `at` (of `length` characters) in the text, on
// one line, cut at word boundaries, with "…" where the text goes on.
QString matchContext(const QString& text, qsizetype at, qsizetype length);

} // namespace entries
