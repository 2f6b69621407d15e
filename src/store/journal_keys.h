// SPDX-License-Identifier: GPL-3.0-or-later
// The table of wrapped journal keys: its names, the text that stands in
// Users.Password for a user whose journal is encrypted, and the store's
// questions about the table.
//
// A user whose journal is encrypted has one row in JournalKeys: the name (as
// in Users), the user's random journal key wrapped by a key derived from the
// password, and the same key wrapped by the recovery key, both as printable
// text. A user who never asked for encryption has no row. The table comes
// with the blank schema (schema/scrivlo.sql, and a server's init); a
// database made before it gets it from "scrivlo-admin upgrade", never from
// the program itself.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {

class Database;

inline constexpr QLatin1String kJournalKeysTable("JournalKeys");
inline constexpr QLatin1String kJournalKeysUsername("Username");
inline constexpr QLatin1String kJournalKeysPasswordKey("PasswordKey");
inline constexpr QLatin1String kJournalKeysRecoveryKey("RecoveryKey");
// The unique index that keeps one row per user, names folded as in
// UsersByName.
inline constexpr QLatin1String kJournalKeysIndex("JournalKeysByName");

// What Users.Password holds for a user whose journal is encrypted, in place
// of the MD5 digest: no digest (32 hexadecimal digits, compared in any letter
// case) can equal it, so a digest check never opens such an account. It is
// printable and plain ASCII, so every engine stores it unchanged.
inline constexpr QLatin1String kEncryptedPasswordMarker("*journal key*");

// True when the database holds the table JournalKeys. An answer of "no" is
// looked up again every time, so that a table added by an upgrade while the
// program runs is found.
bool hasJournalKeys(Database& db);

// The password wrap of the user's journal key (the name as Users holds it),
// or nothing when the database has no table JournalKeys or the user no row in
// it. A Null wrap reads as empty text. Throws StoreError, Damaged when the
// user has more than one row: which one is the user's cannot be told.
std::optional<QString> passwordWrapOf(Database& db, const QString& user);

// The recovery wrap of the user's journal key, as passwordWrapOf gives the
// password wrap.
std::optional<QString> recoveryWrapOf(Database& db, const QString& user);

// Puts a new password wrap in place of the user's, by one update of the
// user's row; the recovery wrap stays. Throws StoreError: NoCurrentRecord
// when the user has no row (another program deleted it), or as the update
// fails, the row then left as it was.
void replacePasswordWrap(Database& db, const QString& user, const QString& passwordWrap);

// True when the user's newest entry holds a text sealed with a journal key
// (crypto::looksSealed, its remainder base64 of at least a nonce and a tag).
// A journal is sealed wholly or not at all, so one row, read by the index of
// names and dates, tells. Only a deliberately made text scrambled the old
// way can look sealed: one starting with the four characters that the
// scrambler turns into the prefix, then at least 54 that it turns into
// base64.
bool newestEntryIsSealed(Database& db, const QString& user);

// Adds the user's row of wraps; the caller's transaction holds it together
// with the user's row. Throws StoreError (Duplicate when the user has one).
void addJournalKeyRow(Database& db, const QString& user, const QString& passwordWrap, const QString& recoveryWrap);

// The statements that make the table and its index, the table first, as the
// blank schema holds them: in a file (schema/scrivlo.sql) and on a server
// (what scrivlo-admin init makes).
QStringList journalKeysFileSchema();
QStringList journalKeysServerSchema();

// What an upgrade did.
enum class JournalKeysUpgrade {
    AlreadyThere,  // the table and its index were there; nothing was changed
    AddedTable,    // the table and its index were added
    AddedIndex,    // the table was there without its index, which was added
};

// Adds the table and its index, or the index alone, to a database that lacks
// them, inside one transaction of its own; changes nothing when both are
// there. Never touches another table. Throws StoreError, Usage when a table
// of that name is there with other fields (it is not the program's).
JournalKeysUpgrade addJournalKeys(Database& db);

} // namespace store
