// SPDX-License-Identifier: GPL-3.0-or-later
// The plan that the crash-safety worker carries out and that the test checks
// against: which operation step i is, which date and texts it uses, and which
// password it sets. Shared by the worker and the test so both agree.
#pragma once

#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "store/database.h"

#include <QDate>
#include <QString>
#include <vector>

namespace crash_plan {

enum class Op { AddEntry, EditEntry, ChangePassword, DeleteOrRestoreVictim };

inline Op opOf(int step) { return static_cast<Op>(step % 4); }
inline const QString kWriter = QStringLiteral("Writer");
inline const QString kVictim = QStringLiteral("Victim O'Neil");
inline const QString kVictimPassword = QStringLiteral("victim");
inline constexpr int kVictimEntries = 10000;
inline const QString kFirstPassword = QStringLiteral("pw-start");

// Each group of four steps adds an entry on a date of its own and then edits it.
inline QDate dateOf(int step) { return QDate(2001, 1, 1).addDays(step / 4); }
inline QString addedSubject(int step) { return QStringLiteral("S%1").arg(step); }
inline QString editedSubject(int step) { return QStringLiteral("E%1").arg(step); }
// The body says which subject it belongs to, so a mix of two versions shows.
inline QString bodyFor(const QString& subject)
{
    return QStringLiteral("Body of %1\nsecond line of %1\n").arg(subject).repeated(20);
}
inline QString passwordOf(int step) { return QStringLiteral("pw%1").arg(step); }

// Puts the victim in place with all of its entries, in one transaction. Not an
// operation of the program: the test's set-up, and the worker's way of giving
// the deletion something to delete again.
inline void createVictim(store::Database& db)
{
    store::Transaction change(db);
    {
        auto users = db.openRecordset(QStringLiteral("Users"));
        users->addNew();
        users->setField(QStringLiteral("Username"), kVictim);
        users->setField(QStringLiteral("Password"), clsMD5().DigestStrToHexStr(kVictimPassword));
        users->update();
        auto entries = db.openRecordset(QStringLiteral("Entry"));
        for (int i = 0; i < kVictimEntries; ++i) {
            entries->addNew();
            entries->setField(QStringLiteral("Date"), QDate(1990, 1, 1).addDays(i));
            entries->setField(QStringLiteral("Username"), kVictim);
            entries->setField(QStringLiteral("Subject"), QStringLiteral("v"));
            entries->setField(QStringLiteral("Entry"), QStringLiteral("victim's entry"));
            entries->update();
        }
    }
    change.commit();
}

} // namespace crash_plan

// ---- a journal encrypted and turned back, over and over ------------------
namespace crash_plan {

// The user whose journal the encryption run converts: even steps encrypt it
// (Encrypt My Journal…), odd steps turn it back (Stop Encrypting My
// Journal…).
inline const QString kKeeper = QStringLiteral("Keeper");
inline const QString kKeeperPassword = QStringLiteral("keeper pw");
inline bool encryptsAt(int step) { return step % 2 == 0; }

// The size of the keeper's journal: SCRIVLO_ENCRYPT_ENTRIES, else
// 10,000.
inline int keeperEntries()
{
    const int n = qEnvironmentVariableIntValue("SCRIVLO_ENCRYPT_ENTRIES");
    return n > 0 ? n : 10000;
}
inline QDate keeperDate(int i) { return QDate(1900, 1, 1).addDays(i); }
inline QString keeperSubject(int i) { return QStringLiteral("Keeper's day %1").arg(i); }
// As stored once unscrambled: "\r\n" line breaks.
inline QString keeperBody(int i)
{
    return QStringLiteral("Entry %1 of a journal that is encrypted and turned back,\r\nover and over.").arg(i);
}

// The keeper with every entry, scrambled, in one transaction.
inline void createKeeper(store::Database& db, int entries)
{
    store::Transaction change(db);
    {
        auto users = db.openRecordset(QStringLiteral("Users"));
        users->addNew();
        users->setField(QStringLiteral("Username"), kKeeper);
        users->setField(QStringLiteral("Password"), clsMD5().DigestStrToHexStr(kKeeperPassword));
        users->update();
    }
    const QString scrambleKey = QStringLiteral("OvlnaRvvpt");
    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < entries; ++i) {
        rows.push_back({kKeeper, keeperDate(i), ScrambleText(keeperSubject(i), scrambleKey),
                        ScrambleText(keeperBody(i), scrambleKey)});
        if (rows.size() == 5000 || i + 1 == entries) {
            db.appendRows(QStringLiteral("Entry"),
                          {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"),
                           QStringLiteral("Entry")},
                          rows);
            rows.clear();
        }
    }
    change.commit();
}

} // namespace crash_plan
