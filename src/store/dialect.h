// SPDX-License-Identifier: GPL-3.0-or-later
// Translation of the statements the screens write, in the dialect of the
// classic desktop database engine, into one parsed statement that each
// engine (the SQLite file, the PostgreSQL server) renders in its own SQL.
//
// The screens speak SELECT statements of one small shape:
//
//   SELECT [TOP n] <*, Count(*) or a list of fields> FROM <table>
//          [WHERE <field or LCase(field)> = <'text' or #mm/dd/yyyy#> [AND ...]]
//          [ORDER BY <field> [ASC | DESC]] [;]
//
// TOP n reads at most the first n rows (n from 1 to 1,000,000), so that a
// long journal can be read a slice at a time, each slice beginning after the
// last date read. [Date] may also be compared with a date by <, <=, > or >= (the calendar
// marks and the way from one entry to the next ask for ranges of dates).
// with fields optionally qualified by their table (Users.Username) or written
// in brackets ([Date]), and apostrophes doubled inside text literals. The
// translation tokenises the text and parses it; every literal stays a value
// of its condition and becomes a bound parameter in the engine, so nothing a
// user typed ever becomes part of the SQL that an engine sees. Anything outside this shape is refused with a StoreError of kind
// Statement rather than guessed at.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace store {

// What the translation needs to know of the database: the canonical spelling of a
// table's name and of its columns, looked up without regard to letter case.
struct TableInfo {
    QString name;
    QStringList columns;
};
using TableLookup = std::function<std::optional<TableInfo>(const QString& name)>;

// How a condition compares its field with its literal. Text compares
// without regard to letter case (Windows-1252), as the classic engine does.
enum class Comparison { Equal, Less, LessOrEqual, Greater, GreaterOrEqual };

struct Condition {
    QString column;           // canonical field name
    bool lowerCase = false;   // written LCase(field)
    Comparison op = Comparison::Equal;
    QVariant literal;         // QString for a text, QDate for a date
};

struct OrderTerm {
    QString column;           // canonical field name
    bool descending = false;
};

// One statement of the dialect, parsed: what to read and which rows.
struct ParsedStatement {
    QString table;            // canonical table name
    QStringList columns;      // canonical names of the selected columns (all for *)
    bool countOnly = false;   // SELECT Count(*): one row, one column, not updatable
    std::vector<Condition> conditions;  // joined by AND; none for every row
    std::vector<OrderTerm> orderBy;     // empty: the engine's own order
    qint64 limit = 0;         // TOP n: at most n rows; 0 for every row
    // Not part of the statement's text: its texts are read as their UTF-8
    // bytes (QByteArray) instead of as text, for a reader that wants bytes.
    bool textsAsUtf8 = false;
};

// The comparison as SQL writes it: "=", "<", "<=", ">" or ">=".
QLatin1String comparisonSymbol(Comparison op);

// Throws StoreError(ErrorKind::Statement) with a clear message when the text
// is not a statement of the shape above or names an unknown table or field.
ParsedStatement translate(const QString& statement, const TableLookup& lookup);

// The text as it is written between the apostrophes of a text literal: every
// apostrophe doubled. The translation reads such a literal back as the text.
QString doubledApostrophes(const QString& text);

// How a calendar date (at midnight) or a date and time is kept in the file.
QString storedDateText(const QDateTime& value);
QString storedDateText(const QDate& value);
// "yyyy-MM-dd HH:mm:ss" read back as a date and time in UTC; an invalid
// QDateTime for anything else.
QDateTime storedDateTime(const char* text, qsizetype length);

} // namespace store
