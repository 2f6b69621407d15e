// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the store's tests: the statement texts exactly as the screens
// assemble them, and a raw SQLite connection to a test file that bypasses
// the store (to hold a lock as another program would, or to change a file
// behind the store's back).
#pragma once

#include "store/database.h"
#include "store/store_error.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>
#include <ostream>
#include <sqlite3.h>

// Readable failure messages for Qt values in GoogleTest's output.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    if (v.isNull())
        *os << "Null";
    else
        *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}

namespace store_test {

// The StoreError that f throws; a test failure, and an empty error, when it
// throws none.
store::StoreError errorOf(const std::function<void()>& f);

// A name as the screens write it into a statement: apostrophes doubled.
QString doubled(const QString& name);
// A date as the screens write it between "#" signs: mm/dd/yyyy.
QString dateText(const QDate& date);

// The statements of the screens, built piece by piece as the screens build
// them (U: the signed-in user; T: a typed name; L: a name picked in the user
// list; D: a date).
QString logInStatement(const QString& T);                   // log-in; password change and user deletion with L
QString entryCountStatement(const QString& U);              // the main menu's entry count
QString dayStatement(const QString& U, const QDate& D);     // the entry screen's search and Edit
QString dayAllStatement(const QString& U, const QDate& D);  // Add, and Accept after Add or Edit
QString dayKeysStatement(const QString& U, const QDate& D); // Delete of an entry
QString nameTakenStatement(const QString& T);               // the add-user check
QString userStatement(const QString& L);                    // the password check before a deletion
QString userEntriesStatement(const QString& L);             // a deleted user's entries

// A user (with a fixed password digest) and an entry stored through the
// store itself, as a screen stores them.
void addUserThrough(store::Database& db, const QString& name);
void addEntryThrough(store::Database& db, const QString& user, const QDate& date,
                     const QString& subject = QStringLiteral("s"));

// A plain SQLite connection to a file, with the program's collation name
// registered (ASCII folding is enough for what the tests do through it).
class RawConnection {
public:
    explicit RawConnection(const QString& path);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    // Runs SQL and returns SQLite's result code.
    int exec(const char* sql);
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace store_test
