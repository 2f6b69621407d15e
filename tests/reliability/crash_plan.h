// SPDX-License-Identifier: GPL-3.0-or-later
// The plan that the crash-safety worker carries out and that the test checks
// against: which operation step i is, which date and texts it uses, and which
// password it sets. Shared by the worker and the test so both agree.
#pragma once

#include "crypto/clsMD5.h"
#include "store/database.h"

#include <QDate>
#include <QString>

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
