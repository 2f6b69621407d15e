// SPDX-License-Identifier: GPL-3.0-or-later
// The user's journal as a whole; see journal.h.
#include "screens/entries/journal.h"

#include "app/services.h"
#include "app/shared.h"
#include "crypto/ansi_codepage.h"
#include "crypto/journal_key.h"
#include "crypto/scramble.h"
#include "crypto/secret_bytes.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/recordset.h"
#include "store/store_error.h"

#include <QIODevice>
#include <QLocale>
#include <QStringBuilder>

namespace entries {

namespace {

// The entry named in a message of unreadable text, with `then` after it.
[[noreturn]] void throwUnreadable(const QString& why, const std::function<QString()>& whichEntry, const QString& then)
{
    // whichEntry is called only here, so a description of the entry is built only when a text
    // actually fails. then, when not empty, follows on its own line. The error is raised with kind
    // Damaged.
    QString message = QStringLiteral("The entry %1 cannot be read: %2").arg(whichEntry(), why);
    if (!then.isEmpty())
        message += app::kCrlf + then;
    throw store::StoreError(store::ErrorKind::Damaged, message);
}

// A stored text unscrambled; see shownTexts.
QString unscrambledText(const QVariant& stored, const std::function<QString()>& whichEntry, const QString& then)
{
    // A null stored value means there is no text. It gives an empty string without being
    // unscrambled.
    if (stored.isNull())
        return QString();
    try {
        // The same ScrambleText call with kScrambleKey also scrambles texts in scrambledTexts. A
        // ConversionError here becomes a Damaged error that names the offending character.
        return ScrambleText(stored.toString(), kScrambleKey);
    } catch (const ansi::ConversionError& e) {
        throwUnreadable(QStringLiteral("it holds the character %1, which Scrivlo never writes. The file may be damaged, "
                                       "or another program changed the entry.")
                            .arg(ansi::describeCharacter(e.character())),
                        whichEntry, then);
    }
}

// A sealed text opened; see shownTexts. The plain bytes are wiped once they
// are text.
QString openedText(const crypto::JournalKey& key, const QVariant& stored, const QByteArray& associatedData,
                   const std::function<QString()>& whichEntry, const QString& then)
{
    // A null stored value gives an empty string; nothing is opened.
    if (stored.isNull())
        return QString();
    // The associated data binds the text to the user, date and field. A text from another entry
    // therefore fails to open, and is reported like a damaged one.
    std::optional<QByteArray> plain = crypto::openText(key, stored.toString(), associatedData);
    if (!plain)
        throwUnreadable(QStringLiteral("its text does not open with your journal key. The file may be damaged, or "
                                       "another program changed the entry or moved it from another date or user."),
                        whichEntry, then);
    // The opened bytes are code-page bytes decoded to text. The buffer is then wiped.
    QString text = ansi::decode(std::string_view(plain->constData(), size_t(plain->size())));
    crypto::wipe(*plain);
    return text;
}

// A typed text sealed for the entry; its code-page bytes are wiped once sealed.
QString sealedText(const crypto::JournalKey& key, const QString& typed, const QByteArray& associatedData)
{
    // The buffer is sized at one byte per character of typed, which is what ansi::encode writes
    // into it.
    secret::Bytes bytes(size_t(typed.size()));
    ansi::encode(typed, bytes.data());
    return crypto::sealText(key, QByteArrayView(bytes.data(), qsizetype(bytes.size())), associatedData);
}

// Returns the Date field of the statement's first row, or nullopt when there are no rows. Callers
// supply TOP 1 and the ordering.
std::optional<QDate> firstDate(store::Database& db, const QString& statement)
{
    auto rs = db.openRecordset(statement);
    if (rs->eof())
        return std::nullopt;
    return rs->field(QStringLiteral("Date")).toDate();
}

} // namespace

// The editor uses "\n" and the store uses kCrlf. These two functions convert between them; for
// example, "a\nb" is stored as "a", kCrlf, "b".
QString storedLineBreaks(const QString& shown)
{
    return QString(shown).replace(u'\n', app::kCrlf);
}

QString shownLineBreaks(const QString& stored)
{
    return QString(stored).replace(app::kCrlf, QStringLiteral("\n"));
}

// Returns null when no key is held, meaning the journal is not encrypted. Debug builds also assert
// that user matches the signed-in user, ignoring case, because the one key held belongs to that
// user.
const crypto::JournalKey* journalKeyOf(const QString& user)
{
    const app::SharedValues& s = app::shared();
    if (!s.CurrentKey)
        return nullptr;
    Q_ASSERT_X(ansi::toLower(user) == ansi::toLower(s.CurrentUser), "entries::journalKeyOf",
               "another user's entries read or written with the signed-in user's key");
    return &*s.CurrentKey;
}

EntryTexts shownTexts(const QVariant& subject, const QVariant& body, const QString& user, const QDate& date,
                      const std::function<QString()>& whichEntry, const QString& then)
{
    // With a key, each text is opened using associated data built from the lower-cased user name,
    // the date and the field name, so the case of the name does not matter. Without a key, the
    // texts are unscrambled. In both cases only the body's line breaks are converted for the
    // editor.
    if (const crypto::JournalKey* key = journalKeyOf(user)) {
        const QString folded = ansi::toLower(user);
        return {openedText(*key, subject, crypto::entryAssociatedData(folded, date, kSubjectField), whichEntry, then),
                shownLineBreaks(
                    openedText(*key, body, crypto::entryAssociatedData(folded, date, kBodyField), whichEntry, then))};
    }
    return {unscrambledText(subject, whichEntry, then), shownLineBreaks(unscrambledText(body, whichEntry, then))};
}

EntryTexts storedTexts(const EntryTexts& typed, const QString& user, const QDate& date)
{
    // Seals with the same associated data that shownTexts opens with. No line breaks are converted
    // here.
    if (const crypto::JournalKey* key = journalKeyOf(user)) {
        const QString folded = ansi::toLower(user);
        return {sealedText(*key, typed.subject, crypto::entryAssociatedData(folded, date, kSubjectField)),
                sealedText(*key, typed.body, crypto::entryAssociatedData(folded, date, kBodyField))};
    }
    return scrambledTexts(typed);
}

EntryTexts scrambledTexts(const EntryTexts& typed)
{
    return {ScrambleText(typed.subject, kScrambleKey), ScrambleText(typed.body, kScrambleKey)};
}

// Apostrophes in the name are doubled, so a name such as O'Neil stays inside one SQL string
// literal.
QString userCondition(const QString& user)
{
    return QStringLiteral(" WHERE Username='") + store::doubledApostrophes(user) + u'\'';
}

QString dateLiteral(const QDate& date)
{
    // Dates are written as #MM/dd/yyyy# literals: two-digit month and day, four-digit year.
    return u'#' + date.toString(QStringLiteral("MM/dd/yyyy")) + u'#';
}

QString dateCondition(const QString& user, const QDate& date)
{
    return userCondition(user) + QStringLiteral(" AND [Date] = ") + dateLiteral(date);
}

std::vector<QDate> writtenDays(store::Database& db, const QString& user, int year, int month)
{
    const QDate first(year, month, 1);
    // An invalid year or month gives an empty list without any query.
    if (!first.isValid())
        return {};
    QString statement = QStringLiteral("SELECT [Date] FROM Entry") + userCondition(user) +
                        QStringLiteral(" AND [Date] >= ") + dateLiteral(first);
    // The upper bound is the first day of the next month, excluded. When that falls in year 10000,
    // which a four-digit literal cannot hold, the bound becomes "up to and including 12/31/9999"
    // instead. Example: month 12 of year 9999 takes that path.
    const QDate next = first.addMonths(1);
    statement += next.year() <= 9999 ? QStringLiteral(" AND [Date] < ") + dateLiteral(next)
                                     : QStringLiteral(" AND [Date] <= ") + dateLiteral(QDate(9999, 12, 31));
    // In date order on either engine (a server gives rows in no order of its own).
    statement += QStringLiteral(" ORDER BY [Date]");
    std::vector<QDate> days;
    auto rs = db.openRecordset(statement);
    while (!rs->eof()) {
        days.push_back(rs->field(0).toDate());
        rs->moveNext();
    }
    return days;
}

std::optional<QDate> nearestWrittenDay(store::Database& db, const QString& user, const QDate& from, Direction direction)
{
    const bool earlier = direction == Direction::Earlier;
    // Ordering descending for Earlier and ascending for Later makes TOP 1 the closest date on that
    // side of from.
    return firstDate(db, QStringLiteral("SELECT TOP 1 [Date] FROM Entry") + userCondition(user) +
                             (earlier ? QStringLiteral(" AND [Date] < ") : QStringLiteral(" AND [Date] > ")) +
                             dateLiteral(from) +
                             (earlier ? QStringLiteral(" ORDER BY [Date] DESC") : QStringLiteral(" ORDER BY [Date]")));
}

std::optional<std::pair<QDate, QDate>> journalSpan(store::Database& db, const QString& user)
{
    // Two TOP 1 queries, one in each order, give the first and last written dates. A user with no
    // entries gives nullopt.
    const QString all = QStringLiteral("SELECT TOP 1 [Date] FROM Entry") + userCondition(user);
    const std::optional<QDate> first = firstDate(db, all + QStringLiteral(" ORDER BY [Date]"));
    const std::optional<QDate> last = firstDate(db, all + QStringLiteral(" ORDER BY [Date] DESC"));
    if (!first || !last)
        return std::nullopt;
    return std::pair{*first, *last};
}

EntryWalk::EntryWalk(store::Database& db, const QString& user, Order order, Fields fields, std::optional<QDate> first,
                     std::optional<QDate> last)
    : db_(db), order_(order), fields_(fields), first_(first), last_(last)
{
    // The part of the SELECT shared by every slice is built once here. first and last are
    // inclusive bounds. next adds TOP, the resume condition and the ordering on each call.
    statement_ = (fields == Fields::Dates ? QStringLiteral(" [Date] FROM Entry")
                                          : QStringLiteral(" [Date], Subject, Entry FROM Entry")) +
                 userCondition(user);
    if (first)
        statement_ += QStringLiteral(" AND [Date] >= ") + dateLiteral(*first);
    if (last)
        statement_ += QStringLiteral(" AND [Date] <= ") + dateLiteral(*last);
}

// Each call fetches up to count rows past the last date already returned, in the walk's order, so
// no row offset is needed. A slice shorter than count marks the walk done. Example: count 50
// returning 50 rows records the 50th date; the next call asks only for dates beyond it, and a
// return of 12 rows ends the walk.
std::vector<StoredEntry> EntryWalk::next(int count)
{
    std::vector<StoredEntry> slice;
    if (done_ || count <= 0)
        return slice;
    const bool newest = order_ == Order::NewestFirst;
    QString statement = QStringLiteral("SELECT TOP %1").arg(count) + statement_;
    if (after_)
        statement += (newest ? QStringLiteral(" AND [Date] < ") : QStringLiteral(" AND [Date] > ")) + dateLiteral(*after_);
    statement += newest ? QStringLiteral(" ORDER BY [Date] DESC") : QStringLiteral(" ORDER BY [Date]");
    slice.reserve(size_t(count));
    {
        // TextsAsUtf8 reads through openRecordsetOfUtf8. In every case the texts are kept as
        // stored, neither opened nor unscrambled.
        auto rs = fields_ == Fields::TextsAsUtf8 ? db_.openRecordsetOfUtf8(statement) : db_.openRecordset(statement);
        for (; !rs->eof(); rs->moveNext()) {
            // With Fields::Dates, subject and body stay as null QVariants.
            StoredEntry e{rs->field(0).toDate(), {}, {}};
            if (fields_ != Fields::Dates) {
                e.subject = rs->field(1);
                e.body = rs->field(2);
            }
            slice.push_back(std::move(e));
        }
    }
    if (int(slice.size()) < count)
        done_ = true;
    if (!slice.empty())
        after_ = slice.back().date;
    return slice;
}

JournalEntry shownEntry(const StoredEntry& stored, const QString& user)
{
    const QDate date = stored.date;
    EntryTexts shown =
        shownTexts(stored.subject, stored.body, user, date, [&date] { return QStringLiteral("of ") + longDate(date); });
    return {date, std::move(shown.subject), std::move(shown.body)};
}

QString longDate(const QDate& date)
{
    // A fixed English (UK) locale makes the date read the same on every system: weekday, day
    // without a leading zero, month name and four-digit year.
    return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(date, QStringLiteral("dddd, d MMMM yyyy"));
}

namespace {

QString monthName(const QDate& date)
{
    return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(date, QStringLiteral("MMMM yyyy"));
}

QString monthAnchor(const QDate& date)
{
    // The letter m followed by year-month. The contents links and the section ids both use it, so
    // they match.
    return date.toString(QStringLiteral("'m'yyyy-MM"));
}

// Every ASCII punctuation character that Markdown could read as markup is
// written with a backslash before it.
QString markdownEscaped(const QString& text)
{
    // Each of these characters gets a backslash; for example, "1. a*b" becomes "1\. a\*b".
    static const QString kMarks = QStringLiteral("\\`*_{}[]<>()#+-.!|~");
    QString out;
    // An extra eighth of the length is reserved for the added backslashes.
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        if (kMarks.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QString htmlText(const QString& text)
{
    return text.toHtmlEscaped();
}

const QString kPlainSeparator = QString(40, u'=');

// Only the HTML form has a styled head and a contents list. Markdown and plain text begin with the
// title alone.
QString header(ExportFormat format, const QString& user, const std::vector<MonthCount>& months)
{
    const QString title = QStringLiteral("Journal of ") + user;
    switch (format) {
    case ExportFormat::Html: {
        QString h = QStringLiteral(
                        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>") %
                    htmlText(title) %
                    QStringLiteral("</title>\n<style>\n"
                                   "body { font-family: Tahoma, Verdana, sans-serif; max-width: 44em; margin: 2em auto; "
                                   "padding: 0 1em; line-height: 1.45; }\n"
                                   "nav ul { list-style: none; padding-left: 0; }\n"
                                   "article { margin: 0 0 1.6em 0; }\n"
                                   "h3.date { margin-bottom: 0.2em; font-size: 1em; color: #444; }\n"
                                   "p.subject { font-weight: bold; margin: 0 0 0.4em 0; }\n"
                                   "div.body { white-space: pre-wrap; }\n"
                                   "@media print { nav { page-break-after: always; } "
                                   "article { page-break-inside: avoid; } }\n"
                                   "</style>\n</head>\n<body>\n<h1>") %
                    htmlText(title) % QStringLiteral("</h1>\n<nav>\n<h2>Contents</h2>\n<ul>\n");
        // One line per month, with the number of its entries.
        for (const MonthCount& m : months)
            h += QStringLiteral("<li><a href=\"#%1\">%2</a> (%3)</li>\n")
                     .arg(monthAnchor(m.month), monthName(m.month))
                     .arg(m.entries);
        h += QStringLiteral("</ul>\n</nav>\n");
        return h;
    }
    case ExportFormat::Markdown:
        return QStringLiteral("# ") + markdownEscaped(title) + QStringLiteral("\n");
    case ExportFormat::PlainText:
        return title + u'\n';
    }
    return QString();
}

QString entryText(ExportFormat format, const JournalEntry& e, const JournalEntry* previous)
{
    // A new month starts with the first entry, or whenever the year or month differs from the
    // previous entry's.
    const bool newMonth =
        !previous || previous->date.year() != e.date.year() || previous->date.month() != e.date.month();
    switch (format) {
    case ExportFormat::Html: {
        QString s;
        // In HTML, each month is a section. The previous one is closed before the next opens, and
        // footer closes the last.
        if (newMonth) {
            if (previous)
                s += QStringLiteral("</section>\n");
            s += QStringLiteral("<section id=\"%1\">\n<h2>%2</h2>\n").arg(monthAnchor(e.date), monthName(e.date));
        }
        s += QStringLiteral("<article id=\"d") % e.date.toString(Qt::ISODate) %
             QStringLiteral("\">\n<h3 class=\"date\"><time datetime=\"") % e.date.toString(Qt::ISODate) %
             QStringLiteral("\">") % longDate(e.date) % QStringLiteral("</time></h3>\n<p class=\"subject\">") %
             htmlText(e.subject) % QStringLiteral("</p>\n<div class=\"body\">") % htmlText(e.body) %
             QStringLiteral("</div>\n</article>\n");
        return s;
    }
    case ExportFormat::Markdown: {
        QString s;
        if (newMonth)
            s += QStringLiteral("\n## ") + monthName(e.date) + u'\n';
        s += QStringLiteral("\n### ") + longDate(e.date) + QStringLiteral("\n\n**") + markdownEscaped(e.subject) +
             QStringLiteral("**\n\n");
        // A line break inside the body is a hard break (a backslash at the end
        // of the line); an empty line stays an empty line.
        const QStringList lines = e.body.split(u'\n');
        // Example: the lines "a", "b", "", "c" give "a\", "b", "", "c". Only "a" is followed by a
        // non-empty line, so only it gets the trailing backslash.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            s += markdownEscaped(lines[i]);
            if (i + 1 < lines.size() && !lines[i].isEmpty() && !lines[i + 1].isEmpty())
                s += u'\\';
            s += u'\n';
        }
        return s;
    }
    case ExportFormat::PlainText:
        // Each entry comes after a line of 40 "=" signs, then its long date, a Subject line, an
        // empty line and the body.
        return u'\n' + kPlainSeparator + u'\n' + longDate(e.date) + QStringLiteral("\nSubject: ") + e.subject +
               QStringLiteral("\n\n") + e.body + u'\n';
    }
    return QString();
}

QString footer(ExportFormat format, bool anyEntry)
{
    // The last section is closed only when an entry was written, since only entries open sections.
    if (format == ExportFormat::Html)
        return (anyEntry ? QStringLiteral("</section>\n") : QString()) + QStringLiteral("</body>\n</html>\n");
    return QString();
}

bool writeUtf8(QIODevice& out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // A short write counts as failure.
    return out.write(bytes) == bytes.size();
}

} // namespace

// Writes the header, then pulls slices from next until one comes back empty, writing the text of
// each slice in one write. keepGoing is asked before each slice and once more at the end. A short
// write or a stop returns false. *written holds the number of entries written so far, even when
// the export fails.
bool writeExport(QIODevice& out, ExportFormat format, const QString& user, const std::vector<MonthCount>& months,
                 const NextEntries& next, const std::function<bool(int done)>& keepGoing, int* written)
{
    // An empty keepGoing never stops the export.
    auto goOn = [&keepGoing](int done) { return !keepGoing || keepGoing(done); };
    int done = 0;
    if (written)
        *written = 0;
    if (!writeUtf8(out, header(format, user, months)))
        return false;
    // Each slice is written in one piece: a long journal neither waits for
    // one huge text nor makes a write per entry.
    std::optional<JournalEntry> previous;
    QString pending;
    for (;;) {
        if (!goOn(done))
            return false;
        const std::vector<JournalEntry> slice = next();
        if (slice.empty())
            break;
        pending.clear();
        for (const JournalEntry& e : slice) {
            pending += entryText(format, e, previous ? &*previous : nullptr);
            // previous carries across slices, so a month that spans two slices does not get a
            // second heading.
            previous = e;
        }
        if (!writeUtf8(out, pending))
            return false;
        done += int(slice.size());
        if (written)
            *written = done;
    }
    // Both the footer write and a final keepGoing must succeed. A stop requested after the last
    // slice still returns false.
    return writeUtf8(out, footer(format, previous.has_value())) && goOn(done);
}

// One entry as an HTML fragment: the long date, the subject, and the body, with its line breaks
// kept by pre-wrap.
QString entryHtml(const JournalEntry& entry)
{
    return QStringLiteral("<h2>") % htmlText(longDate(entry.date)) % QStringLiteral("</h2>\n<h3>") %
           htmlText(entry.subject) % QStringLiteral("</h3>\n<p style=\"white-space: pre-wrap\">") % htmlText(entry.body) %
           QStringLiteral("</p>\n");
}

} // namespace entries
