// SPDX-License-Identifier: GPL-3.0-or-later
// The store's benchmark (store_pairs.h) on a database file, against SQLite
// used directly: each query prepared once, then bound, stepped and reset.
// The texts are of any code 0 to 255, as scrambled text is.
#include "store_pairs.h"

#include "store/database.h"
#include "store/sqlite/connection.h"

#include <QFile>

#include <stdexcept>

using namespace store_pairs;

namespace {

// Makes `n` characters with codes 0 to 255, one per draw from `gen`. For example, a draw of 300
// gives code 44.
QString scrambledLike(std::mt19937& gen, int n)
{
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(char16_t(gen() % 256));
    return s;
}

// The journal, and the same file opened directly.
class FileJournal {
public:
    // The file journal is filled with scrambledLike texts, and the same file is then opened a
    // second time through SQLite alone. registerFunctions runs on that raw connection so the
    // ANSI_NOCASE collation and ansi_lower that the direct queries name can resolve there.
    FileJournal() : journal_(testing_support::EngineKind::File, scrambledLike)
    {
        const QByteArray path = QFile::encodeName(journal_.journal().source());
        if (sqlite3_open_v2(path.constData(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            store::detail::registerFunctions(raw_) != SQLITE_OK)
            throw std::runtime_error("cannot open the file directly");
    }
    ~FileJournal() { sqlite3_close_v2(raw_); }

    Journal& journal() { return journal_; }
    sqlite3* raw() { return raw_; }

private:
    Journal journal_;
    sqlite3* raw_ = nullptr;
};

// The object is built on first use. The Direct statements and the registered journal getter all
// share it.
FileJournal& fileJournal()
{
    static FileJournal f;
    return f;
}

// The statement is prepared once on the raw connection and finalized when the object is destroyed.
struct Direct {
    sqlite3_stmt* stmt = nullptr;
    explicit Direct(const char* sql)
    {
        if (sqlite3_prepare_v2(fileJournal().raw(), sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(fileJournal().raw()));
    }
    ~Direct() { sqlite3_finalize(stmt); }
    void bindText(int i, const QString& s)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because `u` is destroyed when bindText
        // returns.
        const QByteArray u = s.toUtf8();
        sqlite3_bind_text(stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    QString text(int i) const
    {
        // The length comes from sqlite3_column_bytes, so a character of code 0 in a scrambled text
        // does not cut the string short.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
    }
};

void DaySearch_Direct(benchmark::State& state)
{
    Direct q("SELECT rowid, Username, \"Date\", Subject, Entry FROM Entry "
             "WHERE Username = ?1 COLLATE ANSI_NOCASE AND \"Date\" = ?2");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        q.bindText(1, p.user);
        q.bindText(2, storedDate(p.date));
        // One step reads only the first matching row.
        if (sqlite3_step(q.stmt) != SQLITE_ROW)
            state.SkipWithError("entry not found");
        QString subject = q.text(3);
        QString entry = q.text(4);
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        // The reset must come before the next iteration binds new values and steps again.
        sqlite3_reset(q.stmt);
    }
}

void EntryCount_Direct(benchmark::State& state)
{
    Direct q("SELECT count(*) FROM Entry WHERE Username = ?1 COLLATE ANSI_NOCASE");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        q.bindText(1, p.user);
        sqlite3_step(q.stmt);
        // Every picked user is expected to have kEntriesPerUser entries.
        if (sqlite3_column_int(q.stmt, 0) != kEntriesPerUser)
            state.SkipWithError("wrong count");
        sqlite3_reset(q.stmt);
    }
}

void NameTaken_Direct(benchmark::State& state)
{
    Direct q("SELECT count(*) FROM Users WHERE ansi_lower(Username) = ?1 COLLATE ANSI_NOCASE");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        // The name is lowered here and the column by ansi_lower, so exactly one user should match.
        q.bindText(1, p.user.toLower());
        sqlite3_step(q.stmt);
        if (sqlite3_column_int(q.stmt, 0) != 1)
            state.SkipWithError("name not found");
        sqlite3_reset(q.stmt);
    }
}

// The file journal and the three direct runs are handed to registerPairs during static
// initialisation.
[[maybe_unused]] const bool kRegistered =
    registerPairs({[]() -> Journal& { return fileJournal().journal(); }, DaySearch_Direct, EntryCount_Direct, NameTaken_Direct});

} // namespace
