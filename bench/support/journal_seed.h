// SPDX-License-Identifier: GPL-3.0-or-later
// The journals the benchmarks work on, put in place through the store in
// one transaction before any timing: users with a password digest, and
// entries made one by one by the benchmark's own function, stored in the
// order it gives them (a benchmark that wants one user's entries spread
// through the file gives the dates round the users).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

namespace store { class Database; }

namespace bench {

// An entry as stored: scramble the subject and the body first where a
// screen is to read them.
struct SeedEntry {
    QDate date;
    QString user;
    QString subject;
    QString body;
};

// The 32 hexadecimal digits of a password digest, for users that no
// benchmark signs in as.
inline const QString kAnyDigest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

void addUsers(store::Database& db, const QStringList& names, const QString& passwordDigest = kAnyDigest);

// Stores entryAt(0) to entryAt(count - 1), in that order, in one transaction.
void addEntries(store::Database& db, int count, const std::function<SeedEntry(int)>& entryAt);

// n random hexadecimal digits, as hex(randomblob()) gives them.
QString randomHex(std::mt19937& random, int n);

} // namespace bench
