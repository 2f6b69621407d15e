// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in user's journal, kept free of widgets: an entry's texts as
// stored and as shown (scrambling and line breaks), the days of a month that
// have an entry (the calendar's marks), the nearest written day before or after a date, every entry in
// date order (for finding and exporting), finding a text in the entries, and
// writing them out as HTML, Markdown or plain text.
//
// Every statement names the user, so nothing here ever reads another user's
// entry. Statements are written in the screens' dialect, every name and date
// a literal that the store binds as a parameter.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;
class QVariant;

namespace store { class Database; }

namespace entries {

// The key that scrambles every stored subject and body.
inline const QString kScrambleKey = QStringLiteral("OvlnaRvvpt");

// Line breaks: the body box works with "\n", the store keeps the classic
// "\r\n". A stored "\r\n" is shown as one line break.
QString storedLineBreaks(const QString& shown);
QString shownLineBreaks(const QString& stored);

// A subject and a body: as shown, as typed or as stored, as the name of the
// variable says.
struct EntryTexts {
    QString subject;
    QString body;
};

// A stored subject and body as shown: unscrambled, Null (never written by
// this program) read as empty text, the body with "\n" line breaks. A stored
// character outside the code page cannot have been written by this program
// either: the entry is reported as unreadable (store::StoreError, Damaged)
// rather than as text that cannot be stored, in a message that names the
// entry by whichEntry() ("stored for this date", "of Saturday, 5 December
// 2026"; called only then) and ends with `then` on a line of its own when it
// is given.
EntryTexts shownTexts(const QVariant& subject, const QVariant& body, const std::function<QString()>& whichEntry,
                      const QString& then = {});

// Typed texts scrambled for storing. Every character must have a code in
// the code page (see app::checkAnsi).
EntryTexts scrambledTexts(const EntryTexts& typed);

// One entry, unscrambled; the body with "\n" line breaks.
struct JournalEntry {
    QDate date;
    QString subject;
    QString body;
    bool operator==(const JournalEntry&) const = default;
};

// " WHERE Username='<user>'" with the name's apostrophes doubled.
QString userCondition(const QString& user);
// A date as the statements write it: "#12/05/2026#".
QString dateLiteral(const QDate& date);
// " WHERE Username='<user>' AND [Date] = #mm/dd/yyyy#": the user's entry of
// one date.
QString dateCondition(const QString& user, const QDate& date);

// The days of the given month that have an entry of the user, in order; one
// statement.
std::vector<QDate> writtenDays(store::Database& db, const QString& user, int year, int month);

enum class Direction { Earlier, Later };

// The nearest date before (or after) `from` that has an entry of the user;
// nothing at either end of the journal.
std::optional<QDate> nearestWrittenDay(store::Database& db, const QString& user, const QDate& from, Direction direction);

// Every entry of the user, in date order (newest first when asked), only
// those from `first` to `last` (both included) when they are given. Throws
// store::StoreError, also for an entry that cannot be unscrambled.
std::vector<JournalEntry> readEntries(store::Database& db, const QString& user, std::optional<QDate> first = {},
                                      std::optional<QDate> last = {}, bool newestFirst = false);

// The date of the user's first and last entry, or nothing without entries.
std::optional<std::pair<QDate, QDate>> journalSpan(store::Database& db, const QString& user);

// Texts compared without regard to letter case for every letter of
// Windows-1252: each character mapped to its lower-case form in the page.
// The length never changes, so a position in the folded text is the same
// position in the text.
QString foldedForFind(const QString& text);

// Where a text was found in an entry.
struct FindHit {
    bool inSubject = false;
    qsizetype at = 0;
};

// The entries of one user, newest first, unscrambled and folded once, so
// that every keystroke of a search is a plain scan of memory.
class FindIndex {
public:
    FindIndex() = default;
    explicit FindIndex(std::vector<JournalEntry> entries);

    int size() const { return int(entries_.size()); }
    const JournalEntry& entry(int i) const { return entries_[size_t(i)]; }

    // The first match of an already folded, non-empty text in entry i: the
    // subject first, then the body.
    std::optional<FindHit> match(int i, const QString& foldedText) const;
    // The words around a match, on one line, cut at word boundaries, with
    // "…" where the entry goes on.
    QString context(int i, const FindHit& hit, qsizetype length) const;

private:
    std::vector<JournalEntry> entries_;
    std::vector<QString> subjects_;  // folded
    std::vector<QString> bodies_;    // folded
};

enum class ExportFormat { Html, Markdown, PlainText };

// A date as the export and the find window write it: "Saturday, 5 December 2026".
QString longDate(const QDate& date);

// Writes the entries (in the order given) to the device as UTF-8 in the
// format: a title naming the user, then every entry with its date, subject
// and body; HTML adds a table of contents by month. keepGoing is called with
// the number of entries written so far, before each entry and at the end;
// when it returns false the writing stops and false is returned.
bool writeExport(QIODevice& out, ExportFormat format, const QString& user, const std::vector<JournalEntry>& entries,
                 const std::function<bool(int done)>& keepGoing = {});

// The HTML of one entry for printing: date, subject and body.
QString entryHtml(const JournalEntry& entry);

} // namespace entries
