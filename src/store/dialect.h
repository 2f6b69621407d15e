// Translation of the statements the screens write, in the dialect of the
// classic desktop database engine, into SQLite.
//
// The screens speak SELECT statements of one small shape:
//
//   SELECT <*, Count(*) or a list of fields> FROM <table>
//          [WHERE <field or LCase(field)> = <'text' or #mm/dd/yyyy#> [AND ...]] [;]
//
// with fields optionally qualified by their table (Users.Username) or written
// in brackets ([Date]), and apostrophes doubled inside text literals. The
// translation tokenises the text and parses it; every literal becomes a bound
// parameter, so nothing a user typed ever becomes part of the SQL that SQLite
// sees. Anything outside this shape is refused with a StoreError of kind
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

// What the translation needs to know of the file: the canonical spelling of a
// table's name and of its columns, looked up without regard to letter case.
struct TableInfo {
    QString name;
    QStringList columns;
};
using TableLookup = std::function<std::optional<TableInfo>(const QString& name)>;

struct Translation {
    QString table;            // canonical table name
    QStringList columns;      // canonical names of the selected columns (all for *)
    bool countOnly = false;   // SELECT Count(*): one row, one column, not updatable
    QString whereSql;         // SQLite condition with ?N parameters, empty for none
    std::vector<QVariant> params; // the literals, in parameter order
};

// Throws StoreError(ErrorKind::Statement) with a clear message when the text
// is not a statement of the shape above or names an unknown table or field.
Translation translate(const QString& statement, const TableLookup& lookup);

// The text as it is written between the apostrophes of a text literal: every
// apostrophe doubled. The translation reads such a literal back as the text.
QString doubledApostrophes(const QString& text);

// How a calendar date (at midnight) or a date and time is kept in the file.
QString storedDateText(const QDateTime& value);
QString storedDateText(const QDate& value);

} // namespace store
