// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and checking the database, recordsets, transactions; see database.h.
// What is particular to an engine lives in store/sqlite/ and store/postgres/.
#include "store/database.h"

#include "store/dialect.h"
#include "store/engine.h"
#include "store/engine_kind.h"
#include "store/postgres/postgres_engine.h"
#include "store/sqlite/sqlite_engine.h"

#include <algorithm>
#include <utility>

namespace store {

using detail::Engine;

std::shared_ptr<Database> Database::open(const QString& path, int busyTimeoutMs)
{
    return std::shared_ptr<Database>(new Database(detail::openSqliteFile(path, busyTimeoutMs, true), false));
}

std::shared_ptr<Database> Database::openToRead(const QString& path, int busyTimeoutMs)
{
    return std::shared_ptr<Database>(new Database(detail::openSqliteFile(path, busyTimeoutMs, false), false));
}

std::shared_ptr<Database> Database::connect(const QString& uri)
{
    return std::shared_ptr<Database>(new Database(detail::openServer(uri), true));
}

std::shared_ptr<Database> Database::openSource(const QString& source)
{
    switch (engineKindOf(source)) {
    case EngineKind::Server:
        return connect(source);
    case EngineKind::File:
        break;
    }
    return open(source);
}

void createServerDatabase(const QString& uri)
{
    detail::createServerTables(uri);
}

Database::Database(std::shared_ptr<Engine> e, bool onServer) : engine_(std::move(e)), onServer_(onServer) {}

Database::~Database() = default;

namespace {
// A table name: letters, digits and underscores only.
bool isPlainName(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}
} // namespace

std::unique_ptr<Recordset> Database::openRecordset(const QString& source)
{
    return open(source, false);
}

std::unique_ptr<Recordset> Database::openRecordsetOfUtf8(const QString& statement)
{
    return open(statement, true);
}

std::unique_ptr<Recordset> Database::open(const QString& source, bool textsAsUtf8)
{
    engine_->requireOpen();
    engine_->checkStillThere();
    Engine& e = *engine_;
    // The names the statement asked for that the database has no table of.
    QStringList missing;
    auto lookup = [&e, &missing](const QString& name) {
        std::optional<TableInfo> info = e.lookupTable(name);
        if (!info)
            missing << name;
        return info;
    };
    auto attempt = [&]() -> std::unique_ptr<Recordset> {
        const QString trimmed = source.trimmed();
        if (isPlainName(trimmed)) {
            const auto info = lookup(trimmed);
            if (!info)
                throw StoreError(ErrorKind::MissingTable, QStringLiteral("The database has no table \"%1\".").arg(trimmed));
            ParsedStatement t;
            t.table = info->name;
            t.columns = info->columns;
            return std::unique_ptr<Recordset>(new Recordset(engine_, Recordset::Kind::Table, std::move(t)));
        }
        ParsedStatement t = translate(source, lookup);
        t.textsAsUtf8 = textsAsUtf8 && !t.countOnly;
        const auto kind = t.countOnly ? Recordset::Kind::Count : Recordset::Kind::Statement;
        return std::unique_ptr<Recordset>(new Recordset(engine_, kind, std::move(t)));
    };
    if (!e.knowsTables())
        return attempt();
    const bool inTransaction = e.inTransaction();
    try {
        return attempt();
    } catch (const StoreError& err) {
        // SQLite ends the whole transaction on a disk error: trying again
        // would run this statement, and the changes after it, outside it.
        if (inTransaction && !e.inTransaction())
            throw;
        // The kept table descriptions may be out of date (another program
        // added or removed a table or a field): read them again and retry
        // once. Opening a recordset only reads, so a retry changes nothing.
        if (err.kind() != ErrorKind::Statement && err.kind() != ErrorKind::MissingTable && err.kind() != ErrorKind::Io)
            throw;
        // A statement on a table that was not there is tried again with only
        // that table looked for again: the descriptions of the tables that
        // are there still hold, and reading them all again would cost the
        // statements after it a round trip each to the server (the main
        // menu asks for a table the server never has at every count). Only
        // when the table has come since and the statement still fails are
        // all the descriptions read again.
        if (!missing.isEmpty()) {
            for (const QString& name : std::exchange(missing, {}))
                e.forgetMissingTable(name);
            try {
                return attempt();
            } catch (const StoreError& again) {
                if (!missing.isEmpty() || (again.kind() != ErrorKind::Statement &&
                                           again.kind() != ErrorKind::MissingTable && again.kind() != ErrorKind::Io))
                    throw;
            }
        }
        e.forgetTables();
        return attempt();
    }
}

void Database::appendRows(const QString& table, const QStringList& columns, const std::vector<std::vector<QVariant>>& rows)
{
    engine_->requireOpen();
    const auto info = engine_->lookupTable(table);
    if (!info)
        throw StoreError(ErrorKind::MissingTable, QStringLiteral("The database has no table \"%1\".").arg(table));
    QStringList canonical;
    for (const QString& c : columns) {
        const auto found = std::find_if(info->columns.begin(), info->columns.end(),
                                        [&](const QString& known) { return known.compare(c, Qt::CaseInsensitive) == 0; });
        if (found == info->columns.end())
            throw StoreError(ErrorKind::Usage, QStringLiteral("The field \"%1\" is not part of the table \"%2\".").arg(c, info->name));
        canonical << *found;
    }
    for (const auto& row : rows) {
        if (row.size() != size_t(columns.size()))
            throw StoreError(ErrorKind::Usage, QStringLiteral("A row does not have one value for each field."));
        if (engine_->beforeWrite)
            engine_->beforeWrite("insert");
    }
    engine_->insertRows(info->name, canonical, rows);
}

void Database::close()
{
    engine_->close();
}

std::optional<QStringList> Database::tableFields(const QString& name)
{
    engine_->requireOpen();
    engine_->checkStillThere();
    std::optional<TableInfo> info = engine_->lookupTable(name);
    if (!info) {
        engine_->forgetTables();
        info = engine_->lookupTable(name);
    }
    if (!info)
        return std::nullopt;
    return info->columns;
}

bool Database::hasIndex(const QString& table, const QString& name)
{
    engine_->requireOpen();
    return engine_->findIndex(table, name).has_value();
}

void Database::changeTables(const QString& statement)
{
    engine_->requireOpen();
    engine_->checkStillThere();
    engine_->changeTables(statement);
}

QString Database::integrityCheck()
{
    engine_->requireOpen();
    return engine_->integrityCheck();
}

std::vector<qint64> Database::backupTo(const QString& targetPath, const QStringList& countTables)
{
    engine_->requireOpen();
    engine_->checkStillThere();
    return engine_->backupTo(targetPath, countTables);
}

bool Database::isOpen() const
{
    return engine_->isOpen();
}

const QString& Database::path() const
{
    return engine_->name();
}

std::optional<ServerLink> Database::serverLink() const
{
    return engine_->serverLink();
}

void Database::setBeforeWrite(std::function<void(const char*)> hook)
{
    engine_->beforeWrite = std::move(hook);
}

Transaction::Transaction(Database& db) : engine_(db.engine_)
{
    engine_->requireOpen();
    engine_->checkStillThere();
    nested_ = engine_->begin();
}

Transaction::~Transaction()
{
    if (!done_)
        engine_->rollback(nested_);
}

void Transaction::commit()
{
    if (done_)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The change has already been saved."));
    engine_->requireOpen();
    engine_->commit(nested_);
    done_ = true;
}

void createDatabase(const QString& path, const QString& schemaSql)
{
    detail::makeSqliteFile(path, schemaSql);
}

} // namespace store
