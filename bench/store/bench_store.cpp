// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the store against SQLite used directly, in the same run, on
// one file of 100 users and 100,000 entries (1,000 each), built once in one
// transaction:
//   DaySearch    one user's entry for one date (the entry screen's search);
//   EntryCount   counting one user's 1,000 entries with MoveLast (the main
//                menu's welcome text);
//   NameTaken    the add-user check, Count(*) over LCase(Username).
// Each runs through the store (statement text in, fields out) and as the same
// query written directly as a prepared SQLite statement (prepared once, then
// bound, stepped and reset), reading the same values. After the run the ratio
// store / direct of each pair is printed. On a busy machine run it as
//   bench_store --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so that the medians of interleaved runs are compared.
#include "ratio_reporter.h"
#include "store/sqlite/connection.h"
#include "store/database.h"
#include "store/recordset.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

constexpr int Users = 100;
constexpr int EntriesPerUser = 1000;
const QDate FirstDay(2000, 1, 1);

QString userName(int i)
{
    return QStringLiteral("User%1").arg(i, 3, 10, QLatin1Char('0'));
}

QString doubled(const QString& s)
{
    return QString(s).replace(QStringLiteral("'"), QStringLiteral("''"));
}

// Text of n characters of any code 0 to 255, as scrambled text is.
QString scrambledLike(std::mt19937& gen, int n)
{
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(char16_t(gen() % 256));
    return s;
}

class Fixture {
public:
    Fixture()
    {
        path_ = dir_.filePath(QStringLiteral("scrivlo.mdb"));
        QFile schema(QStringLiteral(SCRIVLO_SCHEMA_FILE));
        if (!schema.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the schema");
        store::createDatabase(path_, QString::fromUtf8(schema.readAll()));
        db_ = store::Database::open(path_);
        std::mt19937 gen(1);
        store::Transaction t(*db_);
        {
            auto users = db_->openRecordset(QStringLiteral("Users"));
            for (int u = 0; u < Users; ++u) {
                users->addNew();
                users->setField(QStringLiteral("Username"), userName(u));
                users->setField(QStringLiteral("Password"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
                users->update();
            }
        }
        // Dates go round the users, so that one user's entries are spread
        // through the whole file as they would be after years of use.
        auto entries = db_->openRecordset(QStringLiteral("Entry"));
        for (int d = 0; d < EntriesPerUser; ++d) {
            for (int u = 0; u < Users; ++u) {
                entries->addNew();
                entries->setField(QStringLiteral("Date"), FirstDay.addDays(d));
                entries->setField(QStringLiteral("Username"), userName(u));
                entries->setField(QStringLiteral("Subject"), scrambledLike(gen, 30));
                entries->setField(QStringLiteral("Entry"), scrambledLike(gen, 300));
                entries->update();
            }
        }
        t.commit();

        if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            store::detail::registerFunctions(raw_) != SQLITE_OK)
            throw std::runtime_error("cannot open the file directly");
    }
    ~Fixture() { sqlite3_close_v2(raw_); }

    store::Database& db() { return *db_; }
    sqlite3* raw() { return raw_; }

private:
    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<store::Database> db_;
    sqlite3* raw_ = nullptr;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The (user, date) pairs every benchmark goes through, the same for both sides.
struct Pick {
    QString user;
    QDate date;
};
const std::vector<Pick>& picks()
{
    static const std::vector<Pick> p = [] {
        std::mt19937 gen(2);
        std::vector<Pick> v;
        for (int i = 0; i < 4096; ++i)
            v.push_back({userName(int(gen() % Users)), FirstDay.addDays(int(gen() % EntriesPerUser))});
        return v;
    }();
    return p;
}

struct Direct {
    sqlite3_stmt* stmt = nullptr;
    explicit Direct(const char* sql)
    {
        if (sqlite3_prepare_v2(fixture().raw(), sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(fixture().raw()));
    }
    ~Direct() { sqlite3_finalize(stmt); }
    void bindText(int i, const QString& s)
    {
        const QByteArray u = s.toUtf8();
        sqlite3_bind_text(stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    QString text(int i) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
    }
};

QString storedDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

// ---- the entry screen's search: one user's entry for one date -------------------

void DaySearch_Store(benchmark::State& state)
{
    store::Database& db = fixture().db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        const QString sql = QStringLiteral("SELECT Username, [Date], Subject, Entry") + QStringLiteral(" From Entry") +
                            QStringLiteral(" WHERE Username='") + doubled(p.user) + QStringLiteral("' AND [Date] = #") +
                            p.date.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral("#");
        auto rs = db.openRecordset(sql);
        if (rs->recordCount() < 1)
            state.SkipWithError("entry not found");
        QString subject = rs->field(QStringLiteral("subject")).toString();
        QString entry = rs->field(QStringLiteral("Entry")).toString();
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        rs->close();
    }
}

void DaySearch_Direct(benchmark::State& state)
{
    fixture();
    Direct q("SELECT rowid, Username, \"Date\", Subject, Entry FROM Entry "
             "WHERE Username = ?1 COLLATE ANSI_NOCASE AND \"Date\" = ?2");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        q.bindText(1, p.user);
        q.bindText(2, storedDate(p.date));
        if (sqlite3_step(q.stmt) != SQLITE_ROW)
            state.SkipWithError("entry not found");
        QString subject = q.text(3);
        QString entry = q.text(4);
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        sqlite3_reset(q.stmt);
    }
}

// ---- the main menu's entry count -------------------------------------------------

void EntryCount_Store(benchmark::State& state)
{
    store::Database& db = fixture().db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        auto rs = db.openRecordset(QStringLiteral("SELECT * From Entry WHERE Username = '") + doubled(p.user) +
                                   QStringLiteral("'"));
        int count = rs->recordCount();
        if (count > 0) {
            rs->moveLast();
            count = rs->recordCount();
        }
        if (count != EntriesPerUser)
            state.SkipWithError("wrong count");
        rs->close();
    }
}

void EntryCount_Direct(benchmark::State& state)
{
    fixture();
    Direct q("SELECT count(*) FROM Entry WHERE Username = ?1 COLLATE ANSI_NOCASE");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        q.bindText(1, p.user);
        sqlite3_step(q.stmt);
        if (sqlite3_column_int(q.stmt, 0) != EntriesPerUser)
            state.SkipWithError("wrong count");
        sqlite3_reset(q.stmt);
    }
}

// ---- the add-user check -----------------------------------------------------------

void NameTaken_Store(benchmark::State& state)
{
    store::Database& db = fixture().db();
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        auto rs = db.openRecordset(QStringLiteral("SELECT Count(*) FROM Users WHERE LCase(Username) = '") +
                                   doubled(p.user.toLower()) + QStringLiteral("'"));
        rs->moveFirst();
        if (rs->field(0).toInt() != 1)
            state.SkipWithError("name not found");
        rs->close();
    }
}

void NameTaken_Direct(benchmark::State& state)
{
    fixture();
    Direct q("SELECT count(*) FROM Users WHERE ansi_lower(Username) = ?1 COLLATE ANSI_NOCASE");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        q.bindText(1, p.user.toLower());
        sqlite3_step(q.stmt);
        if (sqlite3_column_int(q.stmt, 0) != 1)
            state.SkipWithError("name not found");
        sqlite3_reset(q.stmt);
    }
}

BENCHMARK(DaySearch_Store);
BENCHMARK(DaySearch_Direct);
BENCHMARK(EntryCount_Store);
BENCHMARK(EntryCount_Direct);
BENCHMARK(NameTaken_Store);
BENCHMARK(NameTaken_Direct);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();  // built before any timing
    bench_store::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
