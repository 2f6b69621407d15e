// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the store's tests; see store_test_util.h.
#include "store_test_util.h"

#include "store/recordset.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace store_test {

// Runs f and returns the StoreError it throws. Other exceptions propagate. When nothing is thrown,
// a non-fatal failure is recorded and a Usage error with empty text is returned, so the caller can
// go on.
store::StoreError errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const store::StoreError& e) {
        return e;
    }
    ADD_FAILURE() << "no StoreError";
    return store::StoreError(store::ErrorKind::Usage, QString());
}

void addUserThrough(store::Database& db, const QString& name)
{
    // The user is added through a recordset over the whole Users table. Its password is a fixed
    // 32-character hex text.
    auto rs = db.openRecordset(QStringLiteral("Users"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), name);
    rs->setField(QStringLiteral("Password"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    rs->update();
}

void addEntryThrough(store::Database& db, const QString& user, const QDate& date, const QString& subject)
{
    // The entry is added through a recordset opened on the day query for that user and date.
    auto rs = db.openRecordset(dayAllStatement(user, date));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), user);
    rs->setField(QStringLiteral("Date"), date);
    rs->setField(QStringLiteral("Subject"), subject);
    rs->setField(QStringLiteral("Entry"), QStringLiteral("b"));
    rs->update();
}

QString doubled(const QString& name)
{
    // Doubles every single quote so the name can sit inside a quoted SQL literal: O'Hara becomes
    // O''Hara.
    return QString(name).replace(QStringLiteral("'"), QStringLiteral("''"));
}

QString dateText(const QDate& date)
{
    // Month first, each part two digits and the year four, as the #-delimited date literals below
    // need.
    return date.toString(QStringLiteral("MM/dd/yyyy"));
}

QString logInStatement(const QString& T)
{
    return QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE Users.Username ='") + doubled(T) +
           QStringLiteral("';");
}

QString entryCountStatement(const QString& U)
{
    return QStringLiteral("SELECT * From Entry WHERE Username = '") + doubled(U) + QStringLiteral("'");
}

QString dayStatement(const QString& U, const QDate& D)
{
    return QStringLiteral("SELECT Username, [Date], Subject, Entry") + QStringLiteral(" From Entry") +
           QStringLiteral(" WHERE Username='") + doubled(U) + QStringLiteral("' AND [Date] = #") + dateText(D) +
           QStringLiteral("#");
}

QString dayAllStatement(const QString& U, const QDate& D)
{
    return QStringLiteral("Select *") + QStringLiteral(" from entry") + QStringLiteral(" WHERE Username='") + doubled(U) +
           QStringLiteral("' AND [Date] = #") + dateText(D) + QStringLiteral("#");
}

QString dayKeysStatement(const QString& U, const QDate& D)
{
    return QStringLiteral("SELECT Username, [Date]") + QStringLiteral(" From Entry") + QStringLiteral(" WHERE Username='") +
           doubled(U) + QStringLiteral("' AND [Date] = #") + dateText(D) + QStringLiteral("#");
}

QString nameTakenStatement(const QString& T)
{
    // Both sides are lowered, LCase on the column and toLower on the name, so the count matches
    // regardless of letter case.
    return QStringLiteral("SELECT Count(*) FROM Users WHERE LCase(Username) = '") + doubled(T.toLower()) +
           QStringLiteral("'");
}

QString userStatement(const QString& L)
{
    return QStringLiteral("SELECT * From Users") + QStringLiteral(" WHERE Username='") + doubled(L) + QStringLiteral("';");
}

QString userEntriesStatement(const QString& L)
{
    return QStringLiteral("SELECT * From Entry") + QStringLiteral(" WHERE Entry.Username='") + doubled(L) +
           QStringLiteral("';");
}

RawConnection::RawConnection(const QString& path)
{
    // Opens read-write without the create flag, so a missing file fails and throws.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the test database");
    // Registers the ANSI_NOCASE collation, so statements or a schema naming it work on this raw
    // connection. The common prefix is compared ignoring ASCII case, then the shorter text sorts
    // first. For example, "ab" against "ABC" gives 2 - 3 = -1.
    sqlite3_create_collation(db_, "ANSI_NOCASE", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                                 const int r = sqlite3_strnicmp(static_cast<const char*>(a),
                                                                static_cast<const char*>(b), std::min(n1, n2));
                                 return r != 0 ? r : (n1 - n2);
                             });
}

RawConnection::~RawConnection()
{
    sqlite3_close_v2(db_);
}

int RawConnection::exec(const char* sql)
{
    // Returns SQLite's result code; no row callback is passed and any error text is dropped.
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

} // namespace store_test
