// SPDX-License-Identifier: GPL-3.0-or-later
// What both engines share; see engine.h.
#include "store/engine.h"

#include "store/store_error.h"

#include <algorithm>

namespace store::detail {

// Searches in any letter case and returns the kept result, which may itself be an empty optional
// for a table known to be missing; a null pointer means the name was never looked up.
const std::optional<TableInfo>* TableDescriptions::find(const QString& name) const
{
    for (const auto& [kept, info] : kept_)
        if (kept.compare(name, Qt::CaseInsensitive) == 0)
            return &info;
    return nullptr;
}

void TableDescriptions::keep(const QString& name, std::optional<TableInfo> info)
{
    // Appends without checking for the name; lookupTable keeps a result only after find has
    // returned null.
    kept_.emplace_back(name, std::move(info));
}

void TableDescriptions::forgetMissing(const QString& name)
{
    // Only a remembered absence of this table is dropped, so a table created since can be found;
    // known tables stay kept.
    std::erase_if(kept_, [&name](const auto& kept) {
        return !kept.second && kept.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The caches are cleared before disconnecting, so nothing kept for one connection is reused by the
// next.
void Engine::close() noexcept
{
    tables_.clear();
    cursorTexts_.clear();
    countTexts_.clear();
    disconnect();
}

std::optional<TableInfo> Engine::lookupTable(const QString& name)
{
    // A kept absence is returned too, so asking again for a missing table does not reach
    // readTable.
    if (const auto* kept = tables_.find(name))
        return *kept;
    std::optional<TableInfo> result = readTable(name);
    // Both a found table and a missing one are kept.
    tables_.keep(name, result);
    return result;
}

void Engine::forgetTables()
{
    // The table descriptions, the cached statement texts and the engine's prepared statements are
    // all dropped, since any of them may refer to the old tables.
    tables_.clear();
    cursorTexts_.clear();
    countTexts_.clear();
    forgetStatements();
}

void Engine::changeTables(const QString& sql)
{
    change(sql, {}, QStringLiteral("changing the tables"));
    // The caches are cleared only after the change succeeded; if change throws, they stay as they
    // were.
    forgetTables();
}

void Engine::checkSchema(const QString& subject, QLatin1String noun)
{
    // The tables and fields a database must have; field names are matched in any letter case.
    static const struct {
        QLatin1String table;
        QStringList fields;
    } kNeeded[] = {
        {QLatin1String("Users"), {QStringLiteral("Username"), QStringLiteral("Password")}},
        {QLatin1String("Entry"),
         {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Entry")}},
    };
    for (const auto& n : kNeeded) {
        const auto info = lookupTable(n.table);
        if (!info)
            throw StoreError(ErrorKind::MissingTable,
                             QStringLiteral("%1 has no table \"%2\", so it is not a Scrivlo database.").arg(subject, n.table));
        for (const QString& f : n.fields)
            if (!info->columns.contains(f, Qt::CaseInsensitive))
                throw StoreError(ErrorKind::MissingTable,
                                 QStringLiteral("The table \"%1\" has no field \"%2\", so the %3 is not a Scrivlo database.")
                                     .arg(n.table, f, noun));
    }
    // The index is checked only after both tables and their fields were found.
    if (!findIndex(QStringLiteral("Entry"), QStringLiteral("PrimaryKey")))
        throw StoreError(ErrorKind::MissingIndex,
                         QStringLiteral("The table \"Entry\" has no index \"PrimaryKey\", so the %1 is not a complete "
                                        "Scrivlo database.")
                             .arg(noun));
}

Values Engine::conditionValues(const ParsedStatement& s)
{
    Values values;
    // Two extra places leave room for values that callers append after the literals, such as
    // rowAt's position.
    values.reserve(s.conditions.size() + 2);
    for (const Condition& c : s.conditions)
        values.push_back(&c.literal);
    return values;
}

std::optional<Row> Engine::rowAt(const ParsedStatement& s, qint64 position)
{
    // Under TOP n, a position at or beyond n returns nothing without a query: with TOP 5, position
    // 5 is already past the last row.
    if (s.limit > 0 && position >= s.limit)
        return std::nullopt;
    const QVariant at(position);
    Values values = conditionValues(s);
    // The position is bound after all the condition literals.
    values.push_back(&at);
    return firstRow(sql_.selectAt(s), values, int(s.columns.size()), QStringLiteral("reading a row"));
}

qint64 Engine::count(const ParsedStatement& s)
{
    // The count text is built once per statement and reused by countTexts_.
    const QString& text = countTexts_.text(s, [this](const ParsedStatement& t) { return sql_.count(t); });
    const qint64 n = number(text, conditionValues(s), QStringLiteral("counting rows"));
    // The count is capped by TOP: 25 matching rows under TOP 10 count as 10.
    return s.limit > 0 ? std::min(n, s.limit) : n;
}

std::optional<Row> Engine::tableRow(const QString& table, const QStringList& columns, TableRow which, qint64 after)
{
    const QVariant afterRow(after);
    Values values;
    // Only reading the row after a given one binds that row's number; the other kinds bind
    // nothing.
    if (which == TableRow::After)
        values.push_back(&afterRow);
    return firstRow(sql_.tableRow(table, columns, which), values, int(columns.size()), QStringLiteral("reading a row"));
}

std::optional<Row> Engine::rowById(const QString& table, const QStringList& columns, qint64 rowid)
{
    const QVariant id(rowid);
    return firstRow(sql_.rowById(table, columns), {&id}, int(columns.size()), QStringLiteral("reading a row"));
}

void Engine::insert(const QString& table, const QStringList& columns, const Values& values)
{
    Q_ASSERT_X(values.size() == size_t(columns.size()), "Engine::insert", "one value for each column");
    change(sql_.insert(table, columns), values, QStringLiteral("adding a row"));
}

int Engine::update(const QString& table, const QStringList& columns, const Values& values, qint64 rowid)
{
    Q_ASSERT_X(values.size() == size_t(columns.size()), "Engine::update", "one value for each column");
    const QVariant id(rowid);
    Values withRow = values;
    // The row id is bound after the column values.
    withRow.push_back(&id);
    return change(sql_.update(table, columns), withRow, QStringLiteral("changing a row"));
}

int Engine::remove(const QString& table, qint64 rowid)
{
    const QVariant id(rowid);
    return change(sql_.remove(table), {&id}, QStringLiteral("deleting a row"));
}

void Engine::insertRows(const QString& table, const QStringList& columns, const std::vector<std::vector<QVariant>>& rows)
{
    const size_t width = size_t(columns.size());
    const int perInsert = sql_.style().valuesPerInsert;
    // Without a batch size, or with no columns, each row becomes its own insert.
    if (perInsert == 0 || width == 0) {
        Values values(width);
        for (const auto& row : rows) {
            Q_ASSERT_X(row.size() == width, "Engine::insertRows", "one value for each column");
            for (size_t i = 0; i < width; ++i)
                values[i] = &row[i];
            insert(table, columns, values);
        }
        return;
    }
    // Batches of rows in one INSERT each, one round trip per batch instead
    // of per row.
    requireOpen();
    // With 999 values per insert and 4 columns, a batch holds 249 rows; a row wider than the batch
    // size still goes in batches of one.
    const size_t perBatch = std::max<size_t>(1, size_t(perInsert) / width);
    for (size_t at = 0; at < rows.size(); at += perBatch) {
        // The last batch takes what is left: 600 rows in batches of 249 go as 249, 249 and 102.
        const size_t n = std::min(perBatch, rows.size() - at);
        Values values;
        values.reserve(n * width);
        for (size_t r = at; r < at + n; ++r) {
            Q_ASSERT_X(rows[r].size() == width, "Engine::insertRows", "one value for each column");
            for (const QVariant& v : rows[r])
                values.push_back(&v);
        }
        change(sql_.insert(table, columns, qsizetype(n)), values, QStringLiteral("adding rows"));
    }
}

std::vector<qint64> Engine::backupTo(const QString&, const QStringList&)
{
    // The base engine refuses a page-by-page backup with a Usage error.
    throw StoreError(ErrorKind::Usage,
                     QStringLiteral("Only a database file is backed up page by page; a server's journal is copied row by row."));
}

} // namespace store::detail
