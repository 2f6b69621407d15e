// SPDX-License-Identifier: GPL-3.0-or-later
// The table of wrapped journal keys; see journal_keys.h.
//
// The statements here are the ones of the blank schema, letter for letter
// (schema/scrivlo.sql for a file, the init of a server), so that a database
// that an upgrade gave the table holds it exactly as a new one does.
#include "store/journal_keys.h"

#include "store/database.h"
#include "store/dialect.h"
#include "store/recordset.h"
#include "store/store_error.h"

namespace store {

bool hasJournalKeys(Database& db)
{
    return db.tableFields(kJournalKeysTable).has_value();
}

std::optional<QString> passwordWrapOf(Database& db, const QString& user)
{
    if (!hasJournalKeys(db))
        return std::nullopt;
    auto rs = db.openRecordset(QStringLiteral("SELECT ") + kJournalKeysPasswordKey + QStringLiteral(" From ") +
                               kJournalKeysTable + QStringLiteral(" WHERE ") + kJournalKeysTable +
                               QStringLiteral(".Username='") + doubledApostrophes(user) + QStringLiteral("';"));
    if (rs->eof())
        return std::nullopt;
    const QString wrap = rs->field(0).toString();
    rs->moveNext();
    if (!rs->eof())
        throw StoreError(ErrorKind::Damaged,
                         QStringLiteral("The user \"%1\" has more than one journal key in the database; another "
                                        "program added one. Nobody can sign in as this user until the database is "
                                        "restored from a backup.")
                             .arg(user));
    return wrap;
}

void addJournalKeyRow(Database& db, const QString& user, const QString& passwordWrap, const QString& recoveryWrap)
{
    auto rs = db.openRecordset(kJournalKeysTable);
    rs->addNew();
    rs->setField(kJournalKeysUsername, user);
    rs->setField(kJournalKeysPasswordKey, passwordWrap);
    rs->setField(kJournalKeysRecoveryKey, recoveryWrap);
    try {
        rs->update();
    } catch (const StoreError&) {
        rs->cancelUpdate();
        throw;
    }
}

QStringList journalKeysFileSchema()
{
    return {QStringLiteral("CREATE TABLE JournalKeys (\n"
                           "    Username    TEXT,\n"
                           "    PasswordKey TEXT,\n"
                           "    RecoveryKey TEXT\n"
                           ")"),
            QStringLiteral("CREATE UNIQUE INDEX JournalKeysByName ON JournalKeys (Username COLLATE ANSI_NOCASE)")};
}

QStringList journalKeysServerSchema()
{
    return {QStringLiteral("CREATE TABLE \"JournalKeys\" (rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                           "\"Username\" text, \"PasswordKey\" text, \"RecoveryKey\" text)"),
            QStringLiteral("CREATE UNIQUE INDEX \"JournalKeysByName\" ON \"JournalKeys\" (scrivlo_fold(\"Username\"))")};
}

JournalKeysUpgrade addJournalKeys(Database& db)
{
    Transaction change(db);
    JournalKeysUpgrade done = JournalKeysUpgrade::AlreadyThere;
    const QStringList schema = db.onServer() ? journalKeysServerSchema() : journalKeysFileSchema();
    const std::optional<QStringList> fields = db.tableFields(kJournalKeysTable);
    if (!fields) {
        for (const QString& statement : schema)
            db.changeTables(statement);
        done = JournalKeysUpgrade::AddedTable;
    } else {
        // A table of that name that is not the program's is left alone.
        for (const QLatin1String field : {kJournalKeysUsername, kJournalKeysPasswordKey, kJournalKeysRecoveryKey})
            if (!fields->contains(field, Qt::CaseInsensitive))
                throw StoreError(ErrorKind::Usage,
                                 QStringLiteral("The database holds a table \"%1\" without the field \"%2\"; it was not "
                                                "made by Scrivlo, and nothing was changed.")
                                     .arg(kJournalKeysTable, field));
        if (!db.hasIndex(kJournalKeysTable, kJournalKeysIndex)) {
            db.changeTables(schema.at(1));
            done = JournalKeysUpgrade::AddedIndex;
        }
    }
    change.commit();
    return done;
}

} // namespace store
