// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the users, shared by the log-in screen, the user options screen
// and the deletion of a user: the names in the list, the selected name, the
// row of one user, and the check of a typed current password against it.
#pragma once

#include "crypto/journal_key.h"

#include <QString>
#include <QStringList>

#include <optional>

class QListWidget;

namespace store {
class Database;
class Recordset;
}

namespace users {

// The text of the selected list item; empty when nothing is selected.
QString selectedUser(const QListWidget& list);

// Every Users.Username in the table's own order, read through
// SharedRecordset; the recordset is closed afterwards when closeAfter is set.
QStringList readUserNames(bool closeAfter);

// The row of the user called name, read by statement (assembled in SqlText,
// opened into SharedRecordset), for checking typedPassword against it. Null,
// after a clear message under title, when the typed password holds a
// character the code page has no code for, or when the user has gone.
store::Recordset* openUserRow(const QString& statement, const QString& name, const QString& typedPassword,
                              const QString& title);

// What a typed password opened.
struct PasswordCheck {
    bool matches = false;
    bool hasKey = false;                    // the user has a journal key
    std::optional<crypto::JournalKey> key;  // the user's journal key, when it matched
};

// Whether typedPassword is the current password of the user whose Users row
// holds storedName and storedPassword (a Null value read as empty text). A
// user with a journal key is checked only by unwrapping it with the password
// (which gives the key); a digest in Users.Password then counts for nothing,
// so one written there by someone else opens nothing. A user marked as
// encrypted without a key matches nothing. Every other user is checked by
// the password's digest, compared without regard to letter case. Throws
// StoreError, Damaged, when the stored key is not a wrap.
PasswordCheck checkCurrentPassword(store::Database& db, const QString& storedName, const QString& storedPassword,
                                   const QString& typedPassword);

// The user's journal key, when `typed` is a recovery key (in any of the forms
// that RecoveryKey::parse reads) that opens the user's recovery wrap; nothing
// for other text, another key or a user without a journal key. Throws
// StoreError, Damaged, when the stored recovery wrap is not a wrap.
std::optional<crypto::JournalKey> keyFromRecoveryKey(store::Database& db, const QString& storedName,
                                                     const QString& typed);

} // namespace users
