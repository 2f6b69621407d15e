// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and checking the database, recordsets, transactions; see database.h.
// What is particular to an engine lives in store/sqlite/ and store/postgres/.
#include "store/database.h"

#include "store/dialect.h"
#include "store/engine.h"
#include "store/postgres/postgres_engine.h"
#include "store/sqlite/sqlite_engine.h"
#include "store/file_checks.h"
#include "store/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

using detail::Engine;

namespace {

std::shared_ptr<Engine> openFile(const QString& path, int busyTimeoutMs, bool toWrite)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(ErrorKind::NotFound, QStringLiteral("The file does not exist."));
    if (!info.isFile())
        throw StoreError(ErrorKind::NotAFile, QStringLiteral("The path names a folder, not a database file."));
    if (info.size() == 0)
        throw StoreError(ErrorKind::NotADatabase, QStringLiteral("The file is empty, so it is not a Scrivlo database."));
    // A file marked read-only is refused even where the system would let this
    // user write it: the program must be able to store what is typed.
    if (toWrite) {
        if (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
            throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));
        detail::checkFolderWritable(path);
    }

    // An absolute path, so that no name is ever read as an SQLite URI.
    std::shared_ptr<Engine> engine;
    try {
        engine = detail::openSqliteFile(info.absoluteFilePath(), path, busyTimeoutMs, info.size(), toWrite);
    } catch (const StoreError& e) {
        // The same failures in the words of someone opening a file.
        switch (e.kind()) {
        case ErrorKind::NotADatabase:
            throw StoreError(e.kind(), QStringLiteral("The file is not a database."));
        case ErrorKind::Damaged:
            throw StoreError(e.kind(), QStringLiteral("The database file is damaged and cannot be read."));
        case ErrorKind::Locked:
            throw StoreError(e.kind(), QStringLiteral("The database file is locked by another program, which kept it "
                                                      "longer than Scrivlo waits. Please try again later."));
        case ErrorKind::ReadOnly:
            throw StoreError(e.kind(), QStringLiteral("The file is read-only, so nothing could be saved in it."));
        default:
            throw;
        }
    }
    return engine;
}

} // namespace

std::shared_ptr<Database> Database::open(const QString& path, int busyTimeoutMs)
{
    return std::shared_ptr<Database>(new Database(openFile(path, busyTimeoutMs, true)));
}

std::shared_ptr<Database> Database::openToRead(const QString& path, int busyTimeoutMs)
{
    return std::shared_ptr<Database>(new Database(openFile(path, busyTimeoutMs, false)));
}

std::shared_ptr<Database> Database::connect(const QString& uri)
{
    return std::shared_ptr<Database>(new Database(detail::openServer(uri)));
}

bool Database::isServerAddress(const QString& source)
{
    return source.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::shared_ptr<Database> Database::openSource(const QString& source)
{
    return isServerAddress(source) ? connect(source) : open(source);
}

void createServerDatabase(const QString& uri)
{
    detail::createServerTables(uri);
}

Database::Database(std::shared_ptr<Engine> e) : engine_(std::move(e)) {}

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
    engine_->requireOpen();
    engine_->checkStillThere();
    Engine& e = *engine_;
    auto attempt = [&]() -> std::unique_ptr<Recordset> {
        const QString trimmed = source.trimmed();
        if (isPlainName(trimmed)) {
            const auto info = e.lookupTable(trimmed);
            if (!info)
                throw StoreError(ErrorKind::MissingTable, QStringLiteral("The database has no table \"%1\".").arg(trimmed));
            ParsedStatement t;
            t.table = info->name;
            t.columns = info->columns;
            return std::unique_ptr<Recordset>(new Recordset(engine_, Recordset::Kind::Table, std::move(t)));
        }
        ParsedStatement t = translate(source, [&e](const QString& name) { return e.lookupTable(name); });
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

std::vector<qint64> detail::Engine::backupTo(const QString&, const QStringList&)
{
    throw StoreError(ErrorKind::Usage,
                     QStringLiteral("Only a database file is backed up page by page; a server's journal is copied row by row."));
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

namespace {
// An existing file of the same name in any letter case: the program finds
// its database without regard to letter case, so such a file is the database.
QString existingSpelling(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return target.fileName();
    const QDir dir = target.absoluteDir();
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.compare(target.fileName(), Qt::CaseInsensitive) == 0)
            return name;
    return {};
}
} // namespace

QString existingDatabaseName(const QString& path)
{
    return existingSpelling(path);
}

void createDatabase(const QString& path, const QString& schemaSql)
{
    const QString existing = existingSpelling(path);
    if (!existing.isEmpty())
        throw StoreError(ErrorKind::Usage,
                         QStringLiteral("A file named \"%1\" is already there; it is never replaced.").arg(existing));
    // Built under a temporary name of its own, private from its first byte
    // (owner only; in a folder that a group shares, its group too), and
    // renamed without replacing anything, so that a half-made file never
    // stands under the real name.
    NewPrivateFile temp(path, FileSharing::FolderGroup);
    if (!temp.open())
        throw StoreError(ErrorKind::Io, QStringLiteral("The new database could not be written in its folder."));
    detail::createSqliteFile(temp.temporaryPath(), schemaSql);
    if (!temp.putInPlace(NewPrivateFile::Placing::NoReplace)) {
        if (temp.finalNameTaken())
            throw StoreError(ErrorKind::Usage,
                             QStringLiteral("A file named \"%1\" is already there; it is never replaced.")
                                 .arg(QFileInfo(path).fileName()));
        throw StoreError(ErrorKind::Io, QStringLiteral("The new database could not be put in place."));
    }
}

void removeEmptyJournal(const QString& databasePath)
{
    const QByteArray journal = QFile::encodeName(databasePath + QStringLiteral("-journal"));
    struct stat st {};
    if (::lstat(journal.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(journal.constData());
}

void writeSchemaInto(const QString& emptyFilePath, const QString& schemaSql)
{
    const QFileInfo file(emptyFilePath);
    if (!file.isFile() || file.size() != 0)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The tables are only written into an empty file."));
    detail::createSqliteFile(file.absoluteFilePath(), schemaSql);
}

} // namespace store
