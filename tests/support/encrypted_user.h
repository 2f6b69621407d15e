// SPDX-License-Identifier: GPL-3.0-or-later
// Users whose journal is encrypted, put in place as the program stores them:
// the marker in Users.Password and a row of JournalKeys holding the journal
// key wrapped with the password (at libsodium's smallest Argon2id cost, so
// that a test does not spend a second on each) and with a recovery key.
#pragma once

#include "crypto/ansi_codepage.h"
#include "crypto/journal_key.h"
#include "store/database.h"
#include "store/journal_keys.h"
#include "store/recordset.h"
#include "test_journal.h"

#include <gtest/gtest.h>

namespace testing_support {

// With the recovery key given, for a test that needs to know it, and the
// Argon2id cost of the password wrap (a benchmark signs in at the program's).
// Returns the text of the recovery key.
inline QString addEncryptedUser(store::Database& db, const QString& name, const QString& password,
                                const crypto::RecoveryKey& recovery,
                                crypto::PasswordLimits limits = crypto::PasswordLimits::minimum())
{
    const crypto::JournalKey key = crypto::JournalKey::generate();
    const QString folded = ansi::toLower(name);
    store::Transaction change(db);
    auto rs = db.openRecordset(QStringLiteral("Users"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), name);
    rs->setField(QStringLiteral("Password"), QString(store::kEncryptedPasswordMarker));
    rs->update();
    rs.reset();
    store::addJournalKeyRow(db, name, crypto::wrapWithPassword(key, folded, password, limits),
                            crypto::wrapWithRecoveryKey(key, folded, recovery));
    change.commit();
    return recovery.text();
}

// Returns the text of the user's recovery key, a new one.
inline QString addEncryptedUser(store::Database& db, const QString& name, const QString& password)
{
    return addEncryptedUser(db, name, password, crypto::generateRecoveryKey());
}

inline QString addEncryptedUser(const TestJournal& journal, const QString& name, const QString& password)
{
    auto db = journal.open();
    return addEncryptedUser(*db, name, password);
}

// The user's journal key, unwrapped from the stored row with the password;
// a null optional (and a failed test) when it does not open.
inline std::optional<crypto::JournalKey> journalKeyOf(store::Database& db, const QString& name, const QString& password)
{
    const std::optional<QString> wrap = store::passwordWrapOf(db, name);
    if (!wrap) {
        ADD_FAILURE() << "no journal key stored for " << name.toStdString();
        return std::nullopt;
    }
    std::optional<crypto::JournalKey> key = crypto::unwrapWithPassword(*wrap, ansi::toLower(name), password);
    EXPECT_TRUE(key.has_value()) << "the password does not open the journal key of " << name.toStdString();
    return key;
}

// An entry of the user sealed with the key, as the entry screen stores it
// (the texts as code-page bytes).
inline void addSealedEntry(store::Database& db, const QString& user, const crypto::JournalKey& key, const QDate& date,
                           const QByteArray& subject, const QByteArray& body)
{
    const QString folded = ansi::toLower(user);
    auto rs = db.openRecordset(QStringLiteral("Entry"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), user);
    rs->setField(QStringLiteral("Date"), date);
    rs->setField(QStringLiteral("Subject"),
                 crypto::sealText(key, subject, crypto::entryAssociatedData(folded, date, QLatin1String("Subject"))));
    rs->setField(QStringLiteral("Entry"),
                 crypto::sealText(key, body, crypto::entryAssociatedData(folded, date, QLatin1String("Entry"))));
    rs->update();
}

} // namespace testing_support
