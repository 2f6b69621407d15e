// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal_seed.h"

#include "store/database.h"

#include <vector>

namespace bench {

namespace {

// Rows go to the store in batches, so that a journal of 100,000 long
// entries is never held whole in memory.
constexpr int kBatchRows = 1000;

} // namespace

// Every user gets the same digest, and all names go in a single appendRows call.
void addUsers(store::Database& db, const QStringList& names, const QString& passwordDigest)
{
    std::vector<std::vector<QVariant>> rows;
    for (const QString& name : names)
        rows.push_back({name, passwordDigest});
    store::Transaction t(db);
    db.appendRows(QStringLiteral("Users"), {QStringLiteral("Username"), QStringLiteral("Password")}, rows);
    // Commits only after appendRows has returned.
    t.commit();
}

// Rows go to the store in batches inside one transaction. A count of 2500 is written as 1000, 1000
// and 500, and a count of 0 writes nothing.
void addEntries(store::Database& db, int count, const std::function<SeedEntry(int)>& entryAt)
{
    const QStringList columns{QStringLiteral("Date"), QStringLiteral("Username"), QStringLiteral("Subject"),
                              QStringLiteral("Entry")};
    store::Transaction t(db);
    std::vector<std::vector<QVariant>> rows;
    for (int i = 0; i < count; ++i) {
        SeedEntry e = entryAt(i);
        rows.push_back({e.date, std::move(e.user), std::move(e.subject), std::move(e.body)});
        // The i + 1 == count test writes the last, partial batch.
        if (int(rows.size()) == kBatchRows || i + 1 == count) {
            db.appendRows(QStringLiteral("Entry"), columns, rows);
            rows.clear();
        }
    }
    t.commit();
}

QString randomHex(std::mt19937& random, int n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QLatin1Char(kDigits[random() % 16]);
    return s;
}

} // namespace bench
