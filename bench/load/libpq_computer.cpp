// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline computer: the statements the store sends to the server for
// each action (as its log shows them), in the same order and number, each
// prepared once on a libpq connection of its own and run with its values
// as text. What it leaves out is only the store's own work on the client:
// translating the screens' statements, the recordsets, the scrambling.
#include "load_computers.h"

#include "crypto/clsMD5.h"
#include "screens/entries/journal.h"
#include "store/postgres/postgres_engine.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace load {

namespace {

// The position of each statement is its number in the enum below, and each is prepared under the
// name "b" plus that number.
const char* const kStatements[] = {
    // 0-2: the Users table opened by name and counted, the typed user's row
    "SELECT rowid, \"Username\", \"Password\" FROM \"Users\" ORDER BY rowid LIMIT 1",
    "SELECT count(*) FROM \"Users\"",
    "SELECT rowid, \"Username\", \"Password\" FROM \"Users\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) "
    "AND rowid > $2 ORDER BY rowid LIMIT $3",
    // 3: the user's journal key, if any
    "SELECT rowid, \"PasswordKey\" FROM \"JournalKeys\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) "
    "AND rowid > $2 ORDER BY rowid LIMIT $3",
    // 4-5: the Entry table opened by name, its index looked for
    "SELECT rowid, \"Username\", \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" ORDER BY rowid LIMIT 1",
    "SELECT i.relname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
    "WHERE t.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND lower(i.relname) = "
    "lower($1) AND lower(t.relname) = lower($2) LIMIT 1",
    // 6-8: the count: the user's first rows, the kept count's table looked
    // for, the rows counted
    "SELECT rowid, \"Username\", \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = "
    "scrivlo_fold($1) AND rowid > $2 ORDER BY rowid LIMIT $3",
    "SELECT c.oid, c.relname FROM pg_class c WHERE c.relkind IN ('r', 'p') AND c.relnamespace = (SELECT oid FROM "
    "pg_namespace WHERE nspname = current_schema()) AND lower(c.relname) = lower($1) ORDER BY c.relname = $1 DESC LIMIT 1",
    "SELECT count(*) FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1)",
    // 9-10: the picked date's entry (whole row, and key only)
    "SELECT rowid, \"Username\", \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = "
    "scrivlo_fold($1) AND \"Date\" = $2 AND rowid > $3 ORDER BY rowid LIMIT $4",
    "SELECT rowid, \"Username\", \"Date\" FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) AND "
    "\"Date\" = $2 AND rowid > $3 ORDER BY rowid LIMIT $4",
    // 11-14: the writes, and the row read back after a change
    "INSERT INTO \"Entry\" (\"Date\", \"Entry\", \"Subject\", \"Username\") VALUES ($1, $2, $3, $4)",
    "UPDATE \"Entry\" SET \"Entry\" = $1, \"Subject\" = $2 WHERE rowid = $3",
    "SELECT rowid, \"Username\", \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" WHERE rowid = $1",
    "DELETE FROM \"Entry\" WHERE rowid = $1",
    // 15: the calendar's marks of a month
    "SELECT rowid, \"Date\" FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) AND \"Date\" >= $2 "
    "AND \"Date\" < $3 ORDER BY \"Date\", rowid",
    // 16: the find window's first slice
    "SELECT rowid, \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) "
    "ORDER BY \"Date\" DESC, rowid LIMIT 64",
};
// Must list the statements in the same order as kStatements. kStatementCount is how many there
// are.
enum {
    kUsersFirst, kUsersCount, kUserRow, kUserKey, kEntryFirst, kIndex, kUserEntries, kTableNamed, kEntryCount,
    kDateRow, kDateKey, kInsert, kUpdate, kRowById, kDelete, kMonthDays, kNewest, kStatementCount
};

// A midnight timestamp in text: 2040-03-05 gives "2040-03-05 00:00:00".
QByteArray dateText(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8();
}

// Converts to the store's stored form first, so parameters match what the store writes.
QByteArray text(const QString& t)
{
    return store::detail::storedText(t).toUtf8();
}

// Owns one PGresult and clears it exactly once. Copying is deleted, so no second clear can happen.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int rows() const { return PQntuples(r_); }
    QByteArray value(int row, int column) const { return QByteArray(PQgetvalue(r_, row, column), PQgetlength(r_, row, column)); }
    // The number of rows a change changed.
    int changed() const { return std::atoi(PQcmdTuples(r_)); }

private:
    PGresult* r_;
};

class LibpqComputer final : public Computer {
public:
    // If connecting or preparing fails, the connection is finished before throwing, since a
    // throwing constructor never runs the destructor.
    explicit LibpqComputer(const QString& uri)
    {
        conn_ = PQconnectdb(uri.toUtf8().constData());
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string reason = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw std::runtime_error("cannot connect: " + reason);
        }
        // With lock_timeout set, a write blocked on a row lock fails after 5 s as an error instead
        // of stalling its computer.
        PQclear(PQexec(conn_, "SET lock_timeout = '5s'; SET DateStyle = 'ISO, YMD'"));
        for (int i = 0; i < kStatementCount; ++i) {
            PGresult* r = PQprepare(conn_, ("b" + QByteArray::number(i)).constData(), kStatements[i], 0, nullptr);
            const bool prepared = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!prepared) {
                const std::string reason = PQerrorMessage(conn_);
                PQfinish(conn_);
                throw std::runtime_error("cannot prepare: " + reason);
            }
        }
    }
    ~LibpqComputer() override { PQfinish(conn_); }

    // Each failed condition throws, so timed counts the sign-in as an error. Rows are looked up
    // with rowid > 0 and LIMIT 2.
    void signIn(const QString& user, const QString& password) override
    {
        run(kUsersFirst, {});
        if (run(kUsersCount, {})->value(0, 0).toInt() == 0)
            throw std::runtime_error("no users");
        const auto row = run(kUserRow, {text(user), "0", "2"});
        if (row->rows() == 0)
            throw std::runtime_error("no such user");
        const QString stored = QString::fromUtf8(row->value(0, 2));
        // A user who has a journal key is refused, as this computer reads plain journals only.
        if (run(kUserKey, {text(user), "0", "2"})->rows() != 0)
            throw std::runtime_error("an encrypted journal");
        clsMD5 md5;
        // The stored digest is compared with the typed password's MD5 hex digest, ignoring case.
        if (stored.compare(md5.DigestStrToHexStr(password), Qt::CaseInsensitive) != 0)
            throw std::runtime_error("wrong password");
        run(kEntryFirst, {});
        run(kIndex, {"PrimaryKey", "Entry"});
    }

    int count(const QString& user) override
    {
        // A user with no rows returns 0 without the other two statements.
        if (run(kUserEntries, {text(user), "0", "2"})->rows() == 0)
            return 0;
        // Its result is unused; it is only sent.
        run(kTableNamed, {"EntryCounts"});
        return run(kEntryCount, {text(user)})->value(0, 0).toInt();
    }

    bool pickDate(const QString& user, const QDate& date) override
    {
        const auto r = run(kDateRow, {text(user), dateText(date), "0", "2"});
        if (r->rows() == 0)
            return false;
        // The row's texts are decoded and unscrambled, then discarded, so the client work of
        // showing an entry is timed too.
        entries::shownTexts(store::detail::readText(r->value(0, 3).constData(), int(r->value(0, 3).size())),
                            store::detail::readText(r->value(0, 4).constData(), int(r->value(0, 4).size())), user, date,
                            [] { return QStringLiteral("stored for this date"); });
        return true;
    }

    void add(const QString& user, const QDate& date, const Typed& typed) override
    {
        // The first read checks the log and throws on a row nobody logged; the second is the
        // store's own lookup before inserting.
        if (run(kDateRow, {text(user), dateText(date), "0", "2"})->rows() != 0)
            throw std::runtime_error("an entry where none was logged");
        run(kDateRow, {text(user), dateText(date), "0", "2"});
        const entries::EntryTexts stored = entries::scrambledTexts({typed.subject, entries::storedLineBreaks(typed.body)});
        run(kInsert, {dateText(date), text(stored.body), text(stored.subject), text(user)});
        afterChange(user, date);
    }

    void edit(const QString& user, const QDate& date, const Typed& typed) override
    {
        if (run(kDateRow, {text(user), dateText(date), "0", "2"})->rows() == 0)
            throw std::runtime_error("no entry to edit where one was logged");
        const auto row = run(kDateRow, {text(user), dateText(date), "0", "2"});
        if (row->rows() == 0)
            throw std::runtime_error("the entry went while it was edited");
        const entries::EntryTexts stored = entries::scrambledTexts({typed.subject, entries::storedLineBreaks(typed.body)});
        const QByteArray rowid = row->value(0, 0);
        // Exactly one row must change; any other count throws.
        if (run(kUpdate, {text(stored.body), text(stored.subject), rowid})->changed() != 1)
            throw std::runtime_error("the row was not changed");
        run(kRowById, {rowid});
        afterChange(user, date);
    }

    void remove(const QString& user, const QDate& date) override
    {
        if (run(kDateKey, {text(user), dateText(date), "0", "2"})->rows() == 0)
            throw std::runtime_error("no entry to delete where one was logged");
        const auto row = run(kDateKey, {text(user), dateText(date), "0", "2"});
        // If the row is already gone at the second read, nothing is deleted and nothing is thrown.
        if (row->rows() != 0 && run(kDelete, {row->value(0, 0)})->changed() != 1)
            throw std::runtime_error("the row was not deleted");
        afterChange(user, date);
    }

    // The word is ignored; only the newest 64 rows of the user are read.
    int find(const QString& user, const QString&) override
    {
        return run(kNewest, {text(user)})->rows();
    }

private:
    // Values are sent as text (null lengths and formats), and their pointers stay valid while
    // values lives. Any status other than rows or command done throws with the server's message,
    // after freeing the result.
    std::unique_ptr<Result> run(int statement, const std::vector<QByteArray>& values)
    {
        std::vector<const char*> pointers;
        for (const QByteArray& v : values)
            pointers.push_back(v.constData());
        const QByteArray name = "b" + QByteArray::number(statement);
        PGresult* r = PQexecPrepared(conn_, name.constData(), int(pointers.size()), pointers.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const std::string reason = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(reason);
        }
        return std::make_unique<Result>(r);
    }

    // Rereads the entry, then the calendar marks of its month: 2040-03-17 reads from 2040-03-01 up
    // to 2040-04-01.
    void afterChange(const QString& user, const QDate& date)
    {
        pickDate(user, date);
        const QDate month(date.year(), date.month(), 1);
        run(kMonthDays, {text(user), dateText(month), dateText(month.addMonths(1))});
    }

    PGconn* conn_ = nullptr;
};

} // namespace

// Throws std::runtime_error if connecting or preparing fails.
std::unique_ptr<Computer> libpqComputer(const QString& uri)
{
    return std::make_unique<LibpqComputer>(uri);
}

} // namespace load
