// SPDX-License-Identifier: GPL-3.0-or-later
// Making a new database file, and the files beside one: see createDatabase,
// writeSchemaInto, existingDatabaseName and removeEmptyJournal in database.h.
#include "platform/files.h"
#include "store/database.h"
#include "store/private_file.h"
#include "store/sqlite/sqlite_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store {

// An existing file of the same name in any letter case: the program finds
// its database without regard to letter case, so such a file is the database.
QString existingDatabaseName(const QString& path)
{
    const QFileInfo target(path);
    // The name as the folder spells it: where the file system ignores letter
    // case (Windows), exists() is true for every spelling of the name.
    const QStringList names =
        target.absoluteDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.contains(target.fileName()))
        return target.fileName();
    for (const QString& name : names)
        if (name.compare(target.fileName(), Qt::CaseInsensitive) == 0)
            return name;
    // A folder that cannot be listed: the name itself, when it is there.
    if (target.exists() || target.isSymLink())
        return target.fileName();
    return {};
}

void removeEmptyJournal(const QString& databasePath)
{
    platform::removeIfEmptyFile(databasePath + QStringLiteral("-journal"));
}

void writeSchemaInto(const QString& emptyFilePath, const QString& schemaSql)
{
    const QFileInfo file(emptyFilePath);
    if (!file.isFile() || file.size() != 0)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The tables are only written into an empty file."));
    detail::createSqliteFile(file.absoluteFilePath(), schemaSql);
}

void detail::makeSqliteFile(const QString& path, const QString& schemaSql)
{
    const QString existing = existingDatabaseName(path);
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
    createSqliteFile(temp.temporaryPath(), schemaSql);
    if (!temp.putInPlace(NewPrivateFile::Placing::NoReplace)) {
        if (temp.finalNameTaken())
            throw StoreError(ErrorKind::Usage,
                             QStringLiteral("A file named \"%1\" is already there; it is never replaced.")
                                 .arg(QFileInfo(path).fileName()));
        throw StoreError(ErrorKind::Io, QStringLiteral("The new database could not be put in place."));
    }
}

} // namespace store
