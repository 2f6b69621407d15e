// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL of the store's statements on rows; see row_sql.h.
//
// The statement texts are built afresh for many statements the screens open,
// so they are appended into one buffer rather than joined from pieces.
#include "store/row_sql.h"

namespace store::detail {

bool sameShape(const ParsedStatement& a, const ParsedStatement& b)
{
    // Limit is part of the shape because select writes it into the text as a number, not as a
    // parameter. Limits 10 and 20 therefore give two texts. The sizes are compared first so that
    // the index loops below stay in range.
    if (a.table != b.table || a.columns != b.columns || a.countOnly != b.countOnly ||
        a.limit != b.limit || a.conditions.size() != b.conditions.size() || a.orderBy.size() != b.orderBy.size())
        return false;
    // Each condition's literal is matched by type id only, never by value, so statements that
    // differ only in their literals share one kept text.
    for (size_t i = 0; i < a.conditions.size(); ++i) {
        const Condition& x = a.conditions[i];
        const Condition& y = b.conditions[i];
        if (x.column != y.column || x.lowerCase != y.lowerCase || x.op != y.op ||
            x.literal.typeId() != y.literal.typeId())
            return false;
    }
    // Order terms are matched position by position. The same columns in another order are another
    // shape, because the ORDER BY text differs.
    for (size_t i = 0; i < a.orderBy.size(); ++i)
        if (a.orderBy[i].column != b.orderBy[i].column || a.orderBy[i].descending != b.orderBy[i].descending)
            return false;
    return true;
}

namespace {
// n pieces written by each(i), separated by ", ".
template <typename Each>
void appendJoined(QString& sql, qsizetype n, Each each)
{
    for (qsizetype i = 0; i < n; ++i) {
        // The separator is skipped before the first piece: n = 3 gives "a, b, c", and n = 0 writes
        // nothing.
        if (i)
            sql += QLatin1String(", ");
        each(i);
    }
}
} // namespace

RowSql::RowSql(SqlStyle style) : style_(style)
{
    // appendWhere calls appendCondition without checking it, so a style without one is refused
    // here in debug builds.
    Q_ASSERT_X(style_.appendCondition, "RowSql", "an engine says how it writes a condition");
}

void RowSql::appendQuoted(QString& sql, const QString& identifier)
{
    sql += u'"';
    // Each embedded quote is doubled: a"b becomes "a""b". The contains test avoids copying an
    // identifier that has no quote in it.
    if (identifier.contains(u'"'))
        sql += QString(identifier).replace(u'"', QStringLiteral("\"\""));
    else
        sql += identifier;
    sql += u'"';
}

QString RowSql::quoted(const QString& identifier)
{
    QString sql;
    appendQuoted(sql, identifier);
    return sql;
}

// The function wraps only the column, and right is written as given. Column Name, function lower
// and right "?1" give lower("Name") <symbol> ?1.
void RowSql::appendComparison(QString& sql, const QString& column, QLatin1String function, Comparison op,
                              const QString& right)
{
    if (!function.isEmpty()) {
        sql += function;
        sql += u'(';
    }
    appendQuoted(sql, column);
    if (!function.isEmpty())
        sql += u')';
    sql += u' ';
    sql += comparisonSymbol(op);
    sql += u' ';
    sql += right;
}

void RowSql::appendParameter(QString& sql, qsizetype n) const
{
    // The style's mark is followed by the decimal number: '?' with 3 gives "?3", and '$' with 3
    // gives "$3".
    sql += QChar(style_.parameterMark);
    sql += QString::number(n);
}

QString RowSql::parameter(qsizetype n) const
{
    QString sql;
    appendParameter(sql, n);
    return sql;
}

void RowSql::appendColumns(QString& sql, const QStringList& columns) const
{
    // rowid comes first and unquoted, so each requested column sits one place after its list
    // index. An empty list yields "rowid" alone.
    sql += QLatin1String("rowid");
    for (const QString& c : columns) {
        sql += QLatin1String(", ");
        appendQuoted(sql, c);
    }
}

void RowSql::appendWhere(QString& sql, const ParsedStatement& s, const QString& more) const
{
    qsizetype n = 0;
    for (const Condition& c : s.conditions) {
        sql += n == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
        // Conditions are numbered from 1 in list order through the pre-increment. The extra clause
        // comes after them, joined by AND, and must carry its own parameter numbers above n
        // (selectPage uses n+1).
        style_.appendCondition(sql, c, parameter(++n));
    }
    if (!more.isEmpty()) {
        sql += n == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
        sql += more;
    }
}

void RowSql::appendOrder(QString& sql, const ParsedStatement& s) const
{
    // Nothing is written only when no order is asked for and the style's tables keep row-number
    // order. Otherwise rowid always ends the list as the final tie-breaker, hence ", " after each
    // term: Name descending gives ORDER BY "Name" DESC, rowid. With no terms, the text is ORDER BY
    // rowid.
    if (s.orderBy.empty() && !style_.orderByRowNumber)
        return;
    sql += QLatin1String(" ORDER BY ");
    for (const OrderTerm& t : s.orderBy) {
        appendQuoted(sql, t.column);
        if (t.descending)
            sql += QLatin1String(" DESC");
        sql += QLatin1String(", ");
    }
    sql += QLatin1String("rowid");
}

QString RowSql::selectFrom(const QStringList& columns, const QString& table) const
{
    QString sql;
    sql.reserve(160);
    sql += QLatin1String("SELECT ");
    appendColumns(sql, columns);
    sql += QLatin1String(" FROM ");
    appendQuoted(sql, table);
    return sql;
}

QString RowSql::selectEvery(const ParsedStatement& s) const
{
    QString sql = selectFrom(s.columns, s.table);
    appendWhere(sql, s);
    appendOrder(sql, s);
    return sql;
}

QString RowSql::select(const ParsedStatement& s) const
{
    QString sql = selectEvery(s);
    // A limit of 0 or less means no LIMIT clause.
    if (s.limit > 0) {
        // A number the dialect has read as one, never text from a statement.
        sql += QLatin1String(" LIMIT ");
        sql += QString::number(s.limit);
    }
    return sql;
}

QString RowSql::selectPage(const ParsedStatement& s) const
{
    Q_ASSERT_X(s.orderBy.empty() && s.limit == 0, "RowSql::selectPage",
               "only every row in row-number order comes in pages");
    // The last row number read is n+1 and the page size n+2. With two conditions: WHERE c1 AND c2
    // AND rowid > ?3 ORDER BY rowid LIMIT ?4. The row-number order is written here directly rather
    // than through appendOrder, which is why the statement may have neither an order nor a limit
    // of its own.
    const qsizetype n = qsizetype(s.conditions.size());
    QString sql = selectFrom(s.columns, s.table);
    appendWhere(sql, s, QLatin1String("rowid > ") + parameter(n + 1));
    sql += QLatin1String(" ORDER BY rowid LIMIT ");
    appendParameter(sql, n + 2);
    return sql;
}

QString RowSql::selectAt(const ParsedStatement& s) const
{
    // The statement's own order is kept, so the offset counts rows in that order. With one
    // condition the text ends LIMIT 1 OFFSET ?2.
    QString sql = selectEvery(s);
    sql += QLatin1String(" LIMIT 1 OFFSET ");
    appendParameter(sql, qsizetype(s.conditions.size()) + 1);
    return sql;
}

QString RowSql::count(const ParsedStatement& s) const
{
    // The count uses only the WHERE part, leaving out order and limit, so conditions still take
    // parameters 1..n.
    QString sql = countAll(s.table);
    appendWhere(sql, s);
    return sql;
}

QString RowSql::countAll(const QString& table) const
{
    QString sql = QStringLiteral("SELECT count(*) FROM ");
    appendQuoted(sql, table);
    return sql;
}

QString RowSql::tableRow(const QString& table, const QStringList& columns, TableRow which) const
{
    QString sql = selectFrom(columns, table);
    switch (which) {
    case TableRow::First:
        sql += QLatin1String(" ORDER BY rowid LIMIT 1");
        break;
    case TableRow::Last:
        sql += QLatin1String(" ORDER BY rowid DESC LIMIT 1");
        break;
    // Only After takes a parameter: the next larger row number after ?1. First and Last take none.
    case TableRow::After:
        sql += QLatin1String(" WHERE rowid > ");
        appendParameter(sql, 1);
        sql += QLatin1String(" ORDER BY rowid LIMIT 1");
        break;
    }
    return sql;
}

QString RowSql::rowById(const QString& table, const QStringList& columns) const
{
    QString sql = selectFrom(columns, table);
    sql += QLatin1String(" WHERE rowid = ");
    appendParameter(sql, 1);
    return sql;
}

QString RowSql::insert(const QString& table, const QStringList& columns, qsizetype rows) const
{
    QString sql = QStringLiteral("INSERT INTO ");
    appendQuoted(sql, table);
    // With no columns, one row of defaults is inserted, and there are no parameters.
    if (columns.isEmpty()) {
        Q_ASSERT_X(rows == 1, "RowSql::insert", "a row of defaults is added one at a time");
        sql += QLatin1String(" DEFAULT VALUES");
        return sql;
    }
    sql += QLatin1String(" (");
    appendJoined(sql, columns.size(), [&](qsizetype i) { appendQuoted(sql, columns[i]); });
    sql += QLatin1String(") VALUES ");
    // One counter is shared across all rows, so the numbering runs on from row to row. Two columns
    // and three rows give (?1, ?2), (?3, ?4), (?5, ?6).
    qsizetype n = 0;
    appendJoined(sql, rows, [&](qsizetype) {
        sql += u'(';
        appendJoined(sql, columns.size(), [&](qsizetype) { appendParameter(sql, ++n); });
        sql += u')';
    });
    return sql;
}

QString RowSql::update(const QString& table, const QStringList& columns) const
{
    QString sql = QStringLiteral("UPDATE ");
    appendQuoted(sql, table);
    sql += QLatin1String(" SET ");
    // Column i becomes parameter i+1 and the row number comes last. Columns A and B give SET "A" =
    // ?1, "B" = ?2 WHERE rowid = ?3.
    appendJoined(sql, columns.size(), [&](qsizetype i) {
        appendQuoted(sql, columns[i]);
        sql += QLatin1String(" = ");
        appendParameter(sql, i + 1);
    });
    sql += QLatin1String(" WHERE rowid = ");
    appendParameter(sql, columns.size() + 1);
    return sql;
}

QString RowSql::remove(const QString& table) const
{
    QString sql = QStringLiteral("DELETE FROM ");
    appendQuoted(sql, table);
    sql += QLatin1String(" WHERE rowid = ");
    appendParameter(sql, 1);
    return sql;
}

} // namespace store::detail
