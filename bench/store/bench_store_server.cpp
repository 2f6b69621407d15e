// SPDX-License-Identifier: GPL-3.0-or-later
// The store's benchmark (store_pairs.h) on a PostgreSQL server, against libpq
// used directly: each query a prepared statement, prepared once, then run
// with its parameters. The server is a throwaway local one that the
// benchmark starts itself, as the tests do (run as the user postgres when
// started as root). The texts are hexadecimal digits.
#include "store_pairs.h"

#include "journal_seed.h"

#include <libpq-fe.h>

#include <stdexcept>

using namespace store_pairs;

namespace {

// The journal, and a connection of its own to the same database.
class ServerJournal {
public:
    ServerJournal() : journal_(testing_support::EngineKind::Server, bench::randomHex)
    {
        raw_ = PQconnectdb(journal_.journal().source().toUtf8().constData());
        if (PQstatus(raw_) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(raw_));
    }
    ~ServerJournal() { PQfinish(raw_); }

    Journal& journal() { return journal_; }
    PGconn* raw() { return raw_; }

private:
    Journal journal_;
    PGconn* raw_ = nullptr;
};

ServerJournal& serverJournal()
{
    static ServerJournal j;
    return j;
}

// A statement prepared once on the direct connection.
struct Direct {
    QByteArray name;
    Direct(const char* statementName, const char* sql) : name(statementName)
    {
        PGresult* r = PQprepare(serverJournal().raw(), statementName, sql, 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw std::runtime_error(PQerrorMessage(serverJournal().raw()));
    }
    PGresult* run(const std::vector<QByteArray>& params)
    {
        std::vector<const char*> values;
        for (const QByteArray& p : params)
            values.push_back(p.constData());
        return PQexecPrepared(serverJournal().raw(), name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0);
    }
};

void DaySearch_Direct(benchmark::State& state)
{
    static Direct q("day", "SELECT rowid, \"Username\", \"Date\", \"Subject\", \"Entry\" FROM \"Entry\" "
                           "WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1) AND \"Date\" = $2 ORDER BY rowid LIMIT 2");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        PGresult* r = q.run({p.user.toUtf8(), storedDate(p.date).toUtf8()});
        if (PQntuples(r) != 1)
            state.SkipWithError("entry not found");
        QString subject = QString::fromUtf8(PQgetvalue(r, 0, 3), PQgetlength(r, 0, 3));
        QString entry = QString::fromUtf8(PQgetvalue(r, 0, 4), PQgetlength(r, 0, 4));
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(entry);
        PQclear(r);
    }
}

void EntryCount_Direct(benchmark::State& state)
{
    static Direct q("count", "SELECT count(*) FROM \"Entry\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1)");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        PGresult* r = q.run({p.user.toUtf8()});
        if (QByteArray(PQgetvalue(r, 0, 0)).toInt() != kEntriesPerUser)
            state.SkipWithError("wrong count");
        PQclear(r);
    }
}

void NameTaken_Direct(benchmark::State& state)
{
    static Direct q("taken", "SELECT count(*) FROM \"Users\" WHERE scrivlo_fold(\"Username\") = scrivlo_fold($1)");
    size_t i = 0;
    for (auto _ : state) {
        const Pick& p = picks()[i++ % picks().size()];
        PGresult* r = q.run({p.user.toLower().toUtf8()});
        if (QByteArray(PQgetvalue(r, 0, 0)).toInt() != 1)
            state.SkipWithError("name not found");
        PQclear(r);
    }
}

[[maybe_unused]] const bool kRegistered = registerPairs(
    {[]() -> Journal& { return serverJournal().journal(); }, DaySearch_Direct, EntryCount_Direct, NameTaken_Direct});

} // namespace
