// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a text in the signed-in user's entries, newest first, a slice at a
// time, with nothing kept but what the list shows: each entry is read from
// the store, unscrambled and matched in its code-page bytes (one byte a
// character, letter case folded by a table), and let go; an entry that holds
// the text gives its date, its subject and the words around the first match.
// Letter case is ignored for every letter of Windows-1252; the subject is
// looked at before the body, whose line breaks are matched as shown ("\n").
// No index of the texts is ever written: the entries stay as private as they
// are stored. While the find window is open, the newest entries' plain texts
// may be kept in its memory (RecentEntries, at most 8 MiB) so that the next
// keystroke reads them from there instead of the store.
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

// The newest entries of the journal, unscrambled, in the order a search
// reads them: from the newest entry on, with no gap, until a limit of bytes
// is reached. Searches fill it as they read the store and read it first.
// Whoever changes the journal, or may have (the find window opened again),
// clears it.
class RecentEntries {
public:
    static constexpr size_t kLimit = size_t(8) << 20;

    explicit RecentEntries(size_t limitBytes = kLimit) : limit_(limitBytes) {}
    ~RecentEntries();
    RecentEntries(const RecentEntries&) = delete;
    RecentEntries& operator=(const RecentEntries&) = delete;
    // Lets every held entry go, its plain text wiped.
    void clear();
    // The bytes held, counted with each entry's own size.
    size_t bytes() const { return bytes_; }
    // What an entry whose subject and body hold that many bytes counts.
    static size_t heldSize(size_t textBytes);
    int size() const { return int(entries_.size()); }
    // Every entry of the journal is held.
    bool whole() const { return whole_; }

private:
    friend class EntrySearch;
    struct Entry {
        QDate date;
        bool unreadable = false;
        std::string subject;  // code-page bytes
        std::string body;     // code-page bytes, line breaks as shown
    };
    // Adds the entry that follows the last one held; false (and nothing more
    // is ever added until cleared) once the limit would be passed.
    bool add(const QDate& date, bool unreadable, const std::string& subject, const std::string& body);

    size_t limit_;
    std::vector<Entry> entries_;
    size_t bytes_ = 0;
    bool whole_ = false;
    bool full_ = false;
};

class EntrySearch {
public:
    // A search for `text` (as typed) in the user's entries, newest first,
    // the entries held in `recent` first when it is given (and filling it as
    // the store is read). The database is held for as long as the search
    // lasts; `recent` must outlive the search.
    EntrySearch(std::shared_ptr<store::Database> db, const QString& user, const QString& text,
                RecentEntries* recent = nullptr);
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
    // The entry's subject and body unscrambled (or, in an encrypted journal,
    // opened) into subject_ and body_ (the body's "\r\n" as "\n"); false
    // when a text holds a character outside the code page, or does not open.
    bool unscramble(const StoredEntry& e);
    // Adds the entry to found when its subject or body holds the text.
    void look(const QDate& date, const std::string& subject, const std::string& body, std::vector<FoundEntry>& found);
    std::optional<qsizetype> find(const std::string& plain);

    std::shared_ptr<store::Database> db_;
    EntryWalk walk_;
    RecentEntries* recent_;
    int nextRecent_ = 0;         // the next held entry to look at
    bool inStore_ = false;       // past the held entries, reading the store
    bool filling_ = false;       // entries read from the store are added to recent_
    bool done_ = false;
    std::string needle_;         // folded code-page bytes
    bool impossible_ = false;    // the text holds a character no entry can hold
    std::string subject_;        // the entry being looked at, plain
    std::string body_;
    std::string folded_;         // the field being matched, folded
    std::vector<QDate> unreadable_;
    QString user_;
    QString foldedUser_;         // the associated data's name
    bool encrypted_ = false;     // the journal is read with the signed-in user's key
};

// The words around a match at `at` (of `length` characters) in the text, on
// one line, cut at word boundaries, with "…" where the text goes on.
QString matchContext(const QString& text, qsizetype at, qsizetype length);

} // namespace entries
