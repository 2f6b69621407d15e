// SPDX-License-Identifier: GPL-3.0-or-later
// The signed-in user's journal, kept free of widgets: an entry's texts as
// stored and as shown (scrambling and line breaks), the days of a month that
// have an entry (the calendar's marks), the nearest written day before or
// after a date, the entries read a slice at a time in date order (for finding
// and exporting), and writing them out as HTML, Markdown or plain text.
//
// Every statement names the user, so nothing here ever reads another user's
// entry. Statements are written in the screens' dialect, every name and date
// a literal that the store binds as a parameter.
#pragma once

#include <QDate>
#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace crypto { class JournalKey; }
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

// The fields of an entry as its sealed texts' associated data names them.
inline constexpr QLatin1String kSubjectField("Subject");
inline constexpr QLatin1String kBodyField("Entry");

// The signed-in user's journal key when `user` is the signed-in user and
// that journal is encrypted; nullptr for a journal stored the classic way.
// Only the signed-in user's own entries are ever read or written.
const crypto::JournalKey* journalKeyOf(const QString& user);

// The stored subject and body of the user's entry of `date` as shown: opened
// with the user's journal key when the journal is encrypted, unscrambled
// otherwise; Null (never written by this program) read as empty text, the
// body with "\n" line breaks. A text that cannot have been written by this
// program for that entry is reported as unreadable (store::StoreError,
// Damaged) and never shown: a stored character outside the code page, or in
// an encrypted journal a text that is not sealed or does not open (changed,
// or moved from another date or user). The message names the entry by
// whichEntry() ("stored for this date", "of Saturday, 5 December 2026";
// called only then) and ends with `then` on a line of its own when it is
// given.
EntryTexts shownTexts(const QVariant& subject, const QVariant& body, const QString& user, const QDate& date,
                      const std::function<QString()>& whichEntry, const QString& then = {});

// Typed texts (the body with "\r\n" line breaks) as the user's entry of
// `date` stores them: sealed with the user's journal key, each with a fresh
// nonce and the entry's identity as associated data, when the journal is
// encrypted; scrambled otherwise. Every character must have a code in the
// code page (see app::checkAnsi).
EntryTexts storedTexts(const EntryTexts& typed, const QString& user, const QDate& date);

// Typed texts scrambled for storing, the classic way. Every character must
// have a code in the code page (see app::checkAnsi).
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

// One entry as the store gives it: its date, and (unless only dates were
// asked for) its subject and body as stored, scrambled, Null when never
// written.
struct StoredEntry {
    QDate date;
    QVariant subject;
    QVariant body;
};

enum class Order { OldestFirst, NewestFirst };

// The user's entries read a slice at a time, in date order, only those from
// `first` to `last` (both included) when they are given. Each slice is one
// statement of at most `count` rows that begins after the last date of the
// slice before (one entry a day makes the date a place to start again), so
// no row stays in memory between slices and no read of the database stays
// open while the screens wait. An entry added or removed behind the walk's
// place is not seen; one ahead of it is.
class EntryWalk {
public:
    // Only the dates; the texts too; the texts as their UTF-8 bytes
    // (QByteArray), for a reader that works in bytes.
    enum class Fields { Dates, Texts, TextsAsUtf8 };

    EntryWalk(store::Database& db, const QString& user, Order order, Fields fields,
              std::optional<QDate> first = {}, std::optional<QDate> last = {});

    // The next slice: at most `count` entries; none once the walk is over.
    // Throws store::StoreError.
    std::vector<StoredEntry> next(int count);
    // Goes on after that date, as if an entry of that date had just been read.
    void skipTo(const QDate& date) { after_ = date; }
    bool done() const { return done_; }

private:
    store::Database& db_;
    QString statement_;  // without TOP and without the walk's place
    Order order_;
    Fields fields_;
    std::optional<QDate> first_;
    std::optional<QDate> last_;
    std::optional<QDate> after_;  // the last date read
    bool done_ = false;
};

// A stored entry of the user as shown, named by its long date should it be
// unreadable.
JournalEntry shownEntry(const StoredEntry& stored, const QString& user);

// The date of the user's first and last entry, or nothing without entries.
std::optional<std::pair<QDate, QDate>> journalSpan(store::Database& db, const QString& user);

enum class ExportFormat { Html, Markdown, PlainText };

// A date as the export and the find window write it: "Saturday, 5 December 2026".
QString longDate(const QDate& date);

// A month of an export (its first day) and its number of entries: a line of
// the HTML table of contents.
struct MonthCount {
    QDate month;
    int entries = 0;
};

// The next entries to write, in order; none once every entry is written.
using NextEntries = std::function<std::vector<JournalEntry>()>;

// Writes the entries to the device as UTF-8 in the format: a title naming
// the user, then every entry with its date, subject and body; HTML adds a
// table of contents by month (from `months`). The entries come a slice at a
// time from `next` and are written as they come, so that nothing but a slice
// is held. keepGoing is called with the number of entries written so far,
// before each slice and at the end; when it returns false the writing stops
// and false is returned. *written receives the number of entries written.
bool writeExport(QIODevice& out, ExportFormat format, const QString& user, const std::vector<MonthCount>& months,
                 const NextEntries& next, const std::function<bool(int done)>& keepGoing = {}, int* written = nullptr);

// The HTML of one entry for printing: date, subject and body.
QString entryHtml(const JournalEntry& entry);

} // namespace entries
