// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a user's journal from the scrambled form into an encrypted one and
// back, free of widgets.
//
// Encrypting reads every entry of the user a slice at a time, unscrambles
// each text to its code-page bytes (with its stored "\r\n" line breaks) and
// seals them with a new journal key, each field with a fresh nonce and the
// entry's identity as associated data; it adds the user's row of wrapped
// keys (the password's at the default Argon2id cost, and a new recovery
// key's) and puts the marker in Users.Password. Stopping does the reverse:
// every text opened and scrambled again, giving back exactly the bytes the
// scrambled form stored, the password's MD5 digest written back and the row
// of keys removed. Either is one transaction: a cancel, a failure, an entry
// that cannot be read or a crash part-way leaves the journal wholly as it
// was. A Null text stays Null; an empty one stays empty.
#pragma once

#include "crypto/journal_key.h"

#include <QString>
#include <functional>
#include <optional>

namespace store { class Database; }

namespace entries {

// How a conversion ended. Anything but Done changed nothing.
enum class Conversion {
    Done,
    Cancelled,         // keepGoing said no
    WrongPassword,     // the password is not the user's
    AlreadyEncrypted,  // encrypting a journal that is encrypted
    NotEncrypted,      // stopping a journal that is not
    NoKeysTable,       // the database has no table JournalKeys (an upgrade adds it)
    NoSuchUser,        // the user is not in Users (another program deleted it)
};

// Called with the number of entries converted so far and the number in all,
// before each slice and once at the end; false stops the conversion, and
// everything is rolled back.
using KeepGoing = std::function<bool(int done, int total)>;

// What encrypting gives: the outcome and, when Done, the new journal key
// (to be held while the user stays signed in) and the recovery key's text,
// to be shown once.
struct Encryption {
    Conversion outcome = Conversion::Done;
    std::optional<crypto::JournalKey> key;
    QString recoveryText;
};

// The Argon2id cost of the password wrap that Encrypt My Journal… makes:
// the default, lowered only by tests that encrypt a journal hundreds of times.
crypto::PasswordLimits& encryptionWrapLimits();

// The number of the user's entries.
int entryCount(store::Database& db, const QString& user);

// Encrypts the journal of `user` (the name as Users holds it) whose password
// is `password`. Throws store::StoreError (nothing changed): Damaged, naming
// the entry's date, for a stored text holding a character outside the code
// page, which the scrambled form can never have written; crypto::CryptoError
// when the key's memory cannot be had. `limits` is the password wrap's cost
// (tests use the smallest).
Encryption encryptJournal(store::Database& db, const QString& user, const QString& password,
                          const KeepGoing& keepGoing = {},
                          crypto::PasswordLimits limits = crypto::PasswordLimits::defaults());

// Turns the encrypted journal of `user` back into the scrambled form; the
// password unwraps the journal key. Throws store::StoreError (nothing
// changed), Damaged naming the entry's date, for a text that does not open
// with the key; crypto::MalformedWrapError for a stored wrap that is not one.
Conversion stopEncrypting(store::Database& db, const QString& user, const QString& password,
                          const KeepGoing& keepGoing = {});

} // namespace entries
