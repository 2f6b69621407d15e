// SPDX-License-Identifier: GPL-3.0-or-later
// The table of wrapped journal keys; see journal_keys.h.
//
// The statements here are the ones of the blank schema, letter for letter
// (schema/scrivlo.sql for a file, the init of a server), so that a database
// that an upgrade gave the table holds it exactly as a new one does.
#include "store/journal_keys.h"

#include "crypto/journal_key.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/recordset.h"
#include "store/store_error.h"

namespace store {

bool hasJournalKeys(Database& db)
{
    return db.tableFields(kJournalKeysTable).has_value();
}

namespace {

// The statement that reads the user's row of JournalKeys.
QString keyRowStatement(const QString& fields, const QString& user)
{
    return QStringLiteral("SELECT ") + fields + QStringLiteral(" From ") + kJournalKeysTable + QStringLiteral(" WHERE ") +
           kJournalKeysTable + QStringLiteral(".Username='") + doubledApostrophes(user) + QStringLiteral("';");
}

// One wrap of the user's row; see passwordWrapOf.
std::optional<QString> wrapOf(Database& db, const QString& user, QLatin1String field)
{
    if (!hasJournalKeys(db))
        return std::nullopt;
    auto rs = db.openRecordset(keyRowStatement(field, user));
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

// Whether a stored text is a sealed one: the prefix, then base64 of at least
// a nonce (24 bytes) and a tag (16).
bool storedTextIsSealed(const QVariant& stored)
{
    const QString text = stored.toString();
    if (!crypto::looksSealed(text))
        return false;
    const QByteArray rest = text.sliced(crypto::kSealedPrefix.size()).toLatin1();
    const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
        rest, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return bytes && bytes.decoded.size() >= 40;
}

// Saves the row being added or edited; a refused row is let go of, so that
// the recordset holds no half-made change.
void updateOrCancel(Recordset& rs)
{
    try {
        rs.update();
    } catch (const StoreError&) {
        rs.cancelUpdate();
        throw;
    }
}

} // namespace

std::optional<QString> passwordWrapOf(Database& db, const QString& user)
{
    return wrapOf(db, user, kJournalKeysPasswordKey);
}

std::optional<QString> recoveryWrapOf(Database& db, const QString& user)
{
    return wrapOf(db, user, kJournalKeysRecoveryKey);
}

void replacePasswordWrap(Database& db, const QString& user, const QString& passwordWrap)
{
    auto rs = db.openRecordset(keyRowStatement(QStringLiteral("*"), user));
    if (rs->eof())
        throw StoreError(ErrorKind::NoCurrentRecord,
                         QStringLiteral("The journal key of the user \"%1\" is no longer in the database; another "
                                        "program may have deleted it. Nothing has been changed.")
                             .arg(user));
    rs->edit();
    rs->setField(kJournalKeysPasswordKey, passwordWrap);
    updateOrCancel(*rs);
}

bool newestEntryIsSealed(Database& db, const QString& user)
{
    auto rs = db.openRecordset(QStringLiteral("SELECT TOP 1 Subject, Entry From Entry WHERE Entry.Username='") +
                               doubledApostrophes(user) + QStringLiteral("' ORDER BY [Date] DESC;"));
    return !rs->eof() && (storedTextIsSealed(rs->field(0)) || storedTextIsSealed(rs->field(1)));
}

void addJournalKeyRow(Database& db, const QString& user, const QString& passwordWrap, const QString& recoveryWrap)
{
    auto rs = db.openRecordset(kJournalKeysTable);
    rs->addNew();
    rs->setField(kJournalKeysUsername, user);
    rs->setField(kJournalKeysPasswordKey, passwordWrap);
    rs->setField(kJournalKeysRecoveryKey, recoveryWrap);
    updateOrCancel(*rs);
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
