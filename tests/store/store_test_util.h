// Helpers for the store's tests: the statement texts exactly as the screens
// assemble them, and a raw SQLite connection to a test file that bypasses
// the store (to hold a lock as another program would, or to change a file
// behind the store's back).
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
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

// A name as the screens write it into a statement: apostrophes doubled.
QString doubled(const QString& name);
// A date as the screens write it between "#" signs: mm/dd/yyyy.
QString dateText(const QDate& date);

// The statements of the screens, built piece by piece as the screens build
// them (U, T, L: a user name; D: a date).
QString logInStatement(const QString& T);                   // 2 (and 14, 17 with L)
QString entryCountStatement(const QString& U);              // 4
QString dayStatement(const QString& U, const QDate& D);     // 5, 7
QString dayAllStatement(const QString& U, const QDate& D);  // 6, 8, 9
QString dayKeysStatement(const QString& U, const QDate& D); // 10
QString nameTakenStatement(const QString& T);               // 11
QString userStatement(const QString& L);                    // 15
QString userEntriesStatement(const QString& L);             // 16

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
