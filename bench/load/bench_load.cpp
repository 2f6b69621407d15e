// SPDX-License-Identifier: GPL-3.0-or-later
// The load run: N simulated computers on one server, each a thread with its
// own connection doing what a person does on the screens (sign in, read the
// count, pick dates, add, edit and delete entries, find) with think times
// between actions. For each N the run goes twice, first through the
// program's store, then the same statements straight through libpq (the
// baseline), and reports per action p50, p99 and the longest wait, the
// actions per second and every error. Each computer signs in as a user of
// its own and writes only that user's entries, logging each write that was
// reported as stored; after the run every logged write must be stored
// exactly once, with the last text logged, and nothing else.
//
// The server is a throwaway local one started as the tests start theirs
// (tests/support/pg_server.h; as the user postgres when run as root), on a
// Unix socket, with its flushes to disk on (fsync, synchronous_commit) as a
// real server has them. See --help for the options; the exit code is 1 when
// any action failed or the check found a write missing, doubled or changed.
#include "load_computers.h"

#include "crypto/clsMD5.h"
#include "journal_seed.h"
#include "pg_server.h"
#include "screens/entries/journal.h"
#include "store/database.h"
#include "store/postgres/postgres_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The first sign-in and count of each computer come apart from the later
// ones: every computer starts at the same moment, on a fresh connection
// whose server process has yet to read the tables' descriptions.
enum Op { kFirstSignIn, kFirstCount, kSignIn, kCount, kPickDate, kAdd, kEdit, kDelete, kFind, kOps };
// Indexed by Op, so the names must stay in the enum's order. They label error messages and the
// rows of the report table.
const char* const kOpNames[kOps] = {"first sign in", "first count", "sign in", "count", "pick date",
                                    "add", "edit", "delete", "find"};

// Seeded entries start here, one a day. Each user gets one on every day from 0 to entriesPerUser -
// 1 after this date, so a random day in that range always has an entry.
const QDate kFirstSeeded(2000, 1, 1);
// Each computer writes its user's entries from this date on, never among
// the seeded ones.
const QDate kFirstWritten(2040, 1, 1);
// Written dates fall in the 4000 days from kFirstWritten. freeDate loops until it finds a day that
// is neither logged nor uncertain, so a computer must never use up all of them. checkWrites treats
// every row on or after kFirstWritten as written, so the seeded days must end first: --entries
// must stay under 14,610, the days from 2000 to 2040.
constexpr int kWrittenDays = 4000;
// Every simulated user shares this password. Seeding stores its MD5 hex digest.
const QString kPassword = QStringLiteral("load-pass");
// The vocabulary for random subjects and bodies, and the pool of words to find.
const QStringList kWords = {QStringLiteral("garden"), QStringLiteral("letter"), QStringLiteral("harbour"),
                            QStringLiteral("meeting"), QStringLiteral("bicycle"), QStringLiteral("winter"),
                            QStringLiteral("kitchen"), QStringLiteral("violin")};

// Defaults of the run, overwritten option by option in parse.
struct Settings {
    // One phase through the store, and optionally one through libpq, runs for each value in order.
    // The largest value decides how many users are seeded and sets max_connections.
    std::vector<int> clients{1, 10, 50, 100};
    double seconds = 20;
    // Mean think time. The actual pause is drawn uniformly from thinkMs / 2 to thinkMs + thinkMs /
    // 2, so 100 gives 50 to 150 ms.
    int thinkMs = 100;
    int entriesPerUser = 1000;
    bool baseline = true;
    QString tableFile;
    QString serverLog;
    // NAME=VALUE pairs, appended after the run's own server settings.
    QStringList serverSettings;
};

// What one user's computer has written and been told was stored: the stored
// subject of each date. A write that failed leaves its date uncertain.
struct Written {
    // The stored subject logged for each date whose add or edit succeeded. A successful delete
    // erases the date.
    std::map<QDate, QString> entries;
    // Dates whose write threw, so whether they hold a row is unknown. A date is never taken out
    // again. While it is here, the count, pick and final checks tolerate either outcome for it.
    std::set<QDate> uncertain;
};

// The samples of one computer. Only its own thread writes it, so no locking is needed; runPhase
// merges all of them after the threads join.
struct Samples {
    // Durations in microseconds of successful actions only; failures just raise errors.
    std::vector<int> micros[kOps];
    int errors[kOps] = {};
    // At most the first five error messages of this computer.
    std::vector<std::string> messages;
};

// The user of computer i: for example i = 0 gives "Load 001", zero-padded to three digits.
QString userName(int i)
{
    return QStringLiteral("Load %1").arg(i + 1, 3, 10, QLatin1Char('0'));
}

QString randomText(std::mt19937& random, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << kWords[int(random() % kWords.size())];
    return out.join(u' ');
}

// One computer's run until the deadline: signed in first, then actions
// drawn at random with a think time before each.
void runComputer(load::Computer& computer, int index, Written& written, int entriesPerUser, int thinkMs,
                 Clock::time_point deadline, unsigned seed, Samples& samples)
{
    // Each computer and each phase gets its own seed, so the action sequences differ but repeat
    // from run to run.
    std::mt19937 random(seed);
    const QString user = userName(index);
    // Numbers the typed texts, so each subject this computer writes is distinct.
    int serial = 0;
    // Runs the action and, if it returns, records its duration and yields true. Any
    // std::exception, including the consistency checks thrown inside actions, is counted as an
    // error of op, and its time is discarded.
    auto timed = [&](Op op, const std::function<void()>& action) {
        const auto start = Clock::now();
        try {
            action();
            samples.micros[op].push_back(
                int(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
            return true;
        } catch (const std::exception& e) {
            ++samples.errors[op];
            if (samples.messages.size() < 5)
                samples.messages.push_back(std::string(kOpNames[op]) + ": " + e.what());
            return false;
        }
    };
    // A sign-in is always followed by a count. The count must equal the seeded entries plus the
    // logged ones, but only while no write of this computer is uncertain.
    auto signIn = [&](bool first) {
        timed(first ? kFirstSignIn : kSignIn, [&] { computer.signIn(user, kPassword); });
        timed(first ? kFirstCount : kCount, [&] {
            const int n = computer.count(user);
            const int expected = entriesPerUser + int(written.entries.size());
            if (written.uncertain.empty() && n != expected)
                throw std::runtime_error(QStringLiteral("counted %1 entries, %2 logged").arg(n).arg(expected).toStdString());
        });
    };
    // Picks a logged date uniformly. std::advance walks the map, so the pick costs time linear in
    // its size.
    auto someWritten = [&]() -> std::optional<QDate> {
        if (written.entries.empty())
            return std::nullopt;
        auto it = written.entries.begin();
        std::advance(it, random() % written.entries.size());
        return it->first;
    };
    auto freeDate = [&] {
        for (;;) {
            const QDate d = kFirstWritten.addDays(random() % kWrittenDays);
            if (!written.entries.count(d) && !written.uncertain.count(d))
                return d;
        }
    };
    // The subject is "<user> note <serial> <two words>", and the body is two lines of twelve
    // random words.
    auto typed = [&] {
        ++serial;
        return load::Typed{QStringLiteral("%1 note %2 %3").arg(user).arg(serial).arg(randomText(random, 2)),
                           randomText(random, 12) + QStringLiteral("\n") + randomText(random, 12)};
    };
    // On success, logs the new subject, or erases the date for a delete (subject empty). On
    // failure, the date leaves the log and becomes uncertain, so nothing later expects or forbids
    // a row there.
    auto write = [&](Op op, const QDate& date, const std::function<void()>& action, std::optional<QString> subject) {
        if (timed(op, action)) {
            if (subject)
                written.entries[date] = *subject;
            else
                written.entries.erase(date);
        } else {
            written.entries.erase(date);
            written.uncertain.insert(date);
        }
    };

    // Timed apart as the first sign-in and first count, before any think time.
    signIn(true);
    std::uniform_int_distribution<int> think(thinkMs / 2, thinkMs + thinkMs / 2);
    // The deadline is checked only before the think pause, so the last action can end past it.
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(think(random)));
        // Roll 0-54 picks a date (55%), 55-84 writes (30%), 85-91 finds (7%) and 92-99 signs in
        // again (8%). Among writes, 55-66 adds, 67-77 edits and 78-84 deletes; edits and deletes
        // fall back to an add when nothing is logged.
        const int roll = int(random() % 100);
        if (roll < 55) {
            // A seeded day mostly, else one of the days this computer writes.
            const bool seeded = random() % 5 != 0;
            const QDate date = seeded ? kFirstSeeded.addDays(random() % entriesPerUser)
                                      : kFirstWritten.addDays(random() % kWrittenDays);
            timed(kPickDate, [&] {
                const bool found = computer.pickDate(user, date);
                const bool expected = seeded || written.entries.count(date);
                // A mismatch on an uncertain date is not an error, since its row may or may not
                // exist.
                if (found != expected && !written.uncertain.count(date))
                    throw std::runtime_error("a date pick found " + std::string(found ? "an" : "no") +
                                             " entry where the log says otherwise");
            });
        } else if (roll < 85) {
            const std::optional<QDate> existing = someWritten();
            if (roll < 67 || !existing) {
                const QDate date = freeDate();
                const load::Typed t = typed();
                write(kAdd, date, [&] { computer.add(user, date, t); }, load::storedSubject(t));
            } else if (roll < 78) {
                const load::Typed t = typed();
                write(kEdit, *existing, [&] { computer.edit(user, *existing, t); }, load::storedSubject(t));
            } else {
                write(kDelete, *existing, [&] { computer.remove(user, *existing); }, std::nullopt);
            }
        } else if (roll < 92) {
            timed(kFind, [&] { computer.find(user, kWords[int(random() % kWords.size())]); });
        } else {
            signIn(false);
        }
    }
}

// Merged figures of one action over all computers of a phase.
struct Figures {
    int n = 0;
    qint64 p50 = 0, p99 = 0, max = 0;  // microseconds
    // Successful actions per second of the phase's measured wall time.
    double perSecond = 0;
    int errors = 0;
};

struct PhaseResult {
    Figures ops[kOps];
    double seconds = 0;
    std::vector<std::string> messages;
    // Zero when no server process's memory could be read.
    qint64 backendKb = 0;  // the server processes' private memory, average per connection
};

// The private memory (kB) of each server process serving the database,
// averaged: what one more connection costs the server.
qint64 backendPrivateKb(const QString& uri)
{
    // Reads Linux /proc: for each other backend connected to this database, the Private_* lines of
    // smaps_rollup are summed in kB. Processes whose file cannot be opened are left out of both
    // the sum and the average. A failed connection or no readable process gives 0.
    PGconn* c = PQconnectdb(uri.toUtf8().constData());
    qint64 total = 0;
    int n = 0;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                                "pg_backend_pid()");
        for (int i = 0; i < PQntuples(r); ++i) {
            QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(QString::fromLatin1(PQgetvalue(r, i, 0))));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("Private_"))
                    total += line.simplified().split(' ').value(1).toLongLong();
            ++n;
        }
        PQclear(r);
    }
    PQfinish(c);
    return n ? total / n : 0;
}

// The written logs carry over from phase to phase, so each phase continues from what earlier ones
// stored, through either path.
PhaseResult runPhase(const Settings& settings, const QString& uri, int clients, bool baseline, std::vector<Written>& written,
                     unsigned seed)
{
    std::vector<std::unique_ptr<load::Computer>> computers;
    // All connections are opened before any thread starts, so connecting is not timed and every
    // computer starts together. A constructor that throws ends the whole run.
    for (int i = 0; i < clients; ++i)
        computers.push_back(baseline ? load::libpqComputer(uri) : load::storeComputer(uri));
    std::vector<Samples> samples(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(qint64(settings.seconds * 1000));
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            runComputer(*computers[size_t(i)], i, written[size_t(i)], settings.entriesPerUser, settings.thinkMs, deadline,
                        seed + unsigned(i), samples[size_t(i)]);
        });
    for (std::thread& t : threads)
        t.join();
    PhaseResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Measured after the join but before computers.clear(), while the phase's connections are
    // still open.
    result.backendKb = backendPrivateKb(uri);
    computers.clear();
    for (int op = 0; op < kOps; ++op) {
        std::vector<int> all;
        Figures& f = result.ops[op];
        for (const Samples& s : samples) {
            all.insert(all.end(), s.micros[op].begin(), s.micros[op].end());
            f.errors += s.errors[op];
        }
        for (const Samples& s : samples)
            for (const std::string& m : s.messages)
                if (result.messages.size() < 10)
                    result.messages.push_back(m);
        std::sort(all.begin(), all.end());
        f.n = int(all.size());
        if (!all.empty()) {
            // Lower median: index (n - 1) / 2, so 4 samples give index 1.
            f.p50 = all[(all.size() - 1) / 2];
            // Nearest rank: index ceil(0.99 n) - 1. For example, 250 samples give 247 and a single
            // sample gives 0.
            f.p99 = all[std::min(all.size() - 1, size_t(std::ceil(0.99 * double(all.size()))) - 1)];
            f.max = all.back();
        }
        f.perSecond = double(f.n) / result.seconds;
    }
    return result;
}

// Every logged write is stored once with the last text logged, nothing
// unlogged is stored in the written days, and the seeded entries are all
// there. Returns the faults found.
QStringList checkWrites(const QString& uri, const std::vector<Written>& written, int entriesPerUser, int* checked)
{
    // A failed connection returns that single fault, and checked stays as it was.
    QStringList faults;
    PGconn* c = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK)
        return {QStringLiteral("cannot connect to check: ") + QString::fromUtf8(PQerrorMessage(c))};
    // Passed as $2, so the third column tells written rows ('t') from seeded ones ('f').
    const QByteArray firstWritten = kFirstWritten.toString(Qt::ISODate).toUtf8();
    for (size_t u = 0; u < written.size(); ++u) {
        const QByteArray name = userName(int(u)).toUtf8();
        const char* values[] = {name.constData(), firstWritten.constData()};
        PGresult* r = PQexecParams(c,
                                   "SELECT \"Date\"::date::text, \"Subject\", \"Date\" >= $2::timestamp FROM \"Entry\" "
                                   "WHERE \"Username\" = $1 ORDER BY \"Date\"",
                                   2, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            faults << QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            // A failed query stops the check for this user and every later one.
            break;
        }
        std::map<QDate, QString> stored;
        int seeded = 0;
        for (int i = 0; i < PQntuples(r); ++i) {
            if (PQgetvalue(r, i, 2)[0] != 't') {
                ++seeded;
                continue;
            }
            const QDate d = QDate::fromString(QString::fromLatin1(PQgetvalue(r, i, 0)), Qt::ISODate);
            // Each logged date may hold only one row; a second one is a fault.
            if (stored.count(d))
                faults << QStringLiteral("%1 has two entries on %2").arg(QString::fromUtf8(name), d.toString(Qt::ISODate));
            // The stored subject is decoded by the store's own reader before being compared with
            // the logged one.
            stored[d] = store::detail::readText(PQgetvalue(r, i, 1), PQgetlength(r, i, 1));
        }
        PQclear(r);
        if (seeded != entriesPerUser)
            faults << QStringLiteral("%1 has %2 of the %3 seeded entries").arg(QString::fromUtf8(name)).arg(seeded).arg(entriesPerUser);
        const Written& w = written[u];
        // checked counts the logged entries of all users together.
        for (const auto& [date, subject] : w.entries) {
            ++*checked;
            const auto it = stored.find(date);
            if (it == stored.end())
                faults << QStringLiteral("%1's entry of %2, reported stored, is missing")
                              .arg(QString::fromUtf8(name), date.toString(Qt::ISODate));
            else if (it->second != subject)
                faults << QStringLiteral("%1's entry of %2 holds another text than the last one stored")
                              .arg(QString::fromUtf8(name), date.toString(Qt::ISODate));
        }
        // Any written-range row that is neither logged nor uncertain is a fault.
        for (const auto& [date, subject] : stored)
            if (!w.entries.count(date) && !w.uncertain.count(date))
                faults << QStringLiteral("%1 has an entry on %2 that no logged write stored")
                              .arg(QString::fromUtf8(name), date.toString(Qt::ISODate));
    }
    PQfinish(c);
    return faults;
}

// Formats microseconds as milliseconds: two decimals below 10 ms and one above, so 1234 gives
// "1.23" and 25600 gives "25.6".
QString ms(qint64 micros)
{
    return QString::number(double(micros) / 1000.0, 'f', micros < 10000 ? 2 : 1);
}

// Drops parts that are not positive numbers: "1,x,0,5" gives {1, 5}.
std::vector<int> numbers(const QString& list)
{
    std::vector<int> out;
    for (const QString& part : list.split(u','))
        if (const int n = part.toInt(); n > 0)
            out.push_back(n);
    return out;
}

// --help prints to stdout and exits 0. Any unknown or invalid option prints to stderr and exits 2.
[[noreturn]] void usage(int code)
{
    std::fprintf(code ? stderr : stdout,
                 "usage: bench_load [--clients=1,10,50,100] [--seconds=20] [--think-ms=100] [--entries=1000]\n"
                 "                  [--no-baseline] [--table=FILE] [--server-log=FILE] [--setting=NAME=VALUE]...\n"
                 "       bench_load --short   (1 and 10 computers for 2 s each on a small journal)\n");
    std::exit(code);
}

// Options are applied in the order given, so later ones win: "--short --seconds=5" runs each phase
// for 5 s. Any option whose value fails its test ends in usage(2).
Settings parse(const QStringList& args)
{
    Settings s;
    for (const QString& a : args.mid(1)) {
        // Everything after the first '=', so "--setting=work_mem=64MB" gives "work_mem=64MB".
        const QString value = a.section(u'=', 1);
        if (a == QLatin1String("--short")) {
            s.clients = {1, 10};
            s.seconds = 2;
            s.thinkMs = 20;
            s.entriesPerUser = 60;
        } else if (a.startsWith(QLatin1String("--clients=")) && !numbers(value).empty()) {
            s.clients = numbers(value);
        } else if (a.startsWith(QLatin1String("--seconds=")) && value.toDouble() > 0) {
            s.seconds = value.toDouble();
        } else if (a.startsWith(QLatin1String("--think-ms=")) && value.toInt() >= 0) {
            s.thinkMs = value.toInt();
        } else if (a.startsWith(QLatin1String("--entries=")) && value.toInt() > 0) {
            s.entriesPerUser = value.toInt();
        } else if (a == QLatin1String("--no-baseline")) {
            s.baseline = false;
        } else if (a.startsWith(QLatin1String("--table=")) && !value.isEmpty()) {
            s.tableFile = value;
        } else if (a.startsWith(QLatin1String("--server-log=")) && !value.isEmpty()) {
            s.serverLog = value;
        } else if (a.startsWith(QLatin1String("--setting=")) && value.contains(u'=')) {
            s.serverSettings << value;
        } else {
            usage(a == QLatin1String("--help") ? 0 : 2);
        }
    }
    return s;
}

int run(const Settings& settings)
{
    // clients is never empty: it is either the default or a non-empty result of numbers.
    const int most = *std::max_element(settings.clients.begin(), settings.clients.end());
    // Allows 20 connections beyond the computers for the run's own ones: seeding, the memory probe
    // and the check.
    const QStringList serverSettings = QStringList{QStringLiteral("max_connections=%1").arg(most + 20), QStringLiteral("fsync=on"),
                                   QStringLiteral("synchronous_commit=on"), QStringLiteral("full_page_writes=on")} +
                       settings.serverSettings;
    testing_support::PgServer server(testing_support::PgServer::Options{}, serverSettings);
    testing_support::TempServerDatabase journal(server);
    const QString uri = journal.source();

    // The journal: a user for each computer, each with its entries, one a
    // day, the days going round the users as after years of use.
    std::printf("Seeding %d users with %d entries each...\n", most, settings.entriesPerUser);
    std::fflush(stdout);
    {
        // Scoped, so the seeding connection closes before the phases start.
        const auto db = store::Database::connect(uri);
        QStringList names;
        for (int i = 0; i < most; ++i)
            names << userName(i);
        clsMD5 md5;
        // The digest that LibpqComputer::signIn compares against, ignoring case.
        bench::addUsers(*db, names, md5.DigestStrToHexStr(kPassword));
        // A fixed seed, so the seeded texts are the same on every run.
        std::mt19937 random(7);
        // Entry i goes to user i % most on day i / most. With 10 users, entry 23 is "Load 004" on
        // 2000-01-03.
        bench::addEntries(*db, most * settings.entriesPerUser, [&](int i) {
            const load::Typed typed{randomText(random, 4), randomText(random, 40)};
            const entries::EntryTexts stored =
                entries::scrambledTexts({typed.subject, entries::storedLineBreaks(typed.body)});
            return bench::SeedEntry{kFirstSeeded.addDays(i / most), names[i % most], stored.subject, stored.body};
        });
    }
    // Gives the planner statistics after the bulk seeding, before anything is timed.
    server.exec(journal.name(), QStringLiteral("ANALYZE"));

    // Sized for the largest phase; a phase of n computers uses the first n logs.
    std::vector<Written> written(static_cast<size_t>(most));
    QString table = QStringLiteral("| N | action | p50 ms | p99 ms | max ms | per s | errors | libpq p50 | libpq p99 | "
                                   "libpq max | libpq per s | libpq errors |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    QStringList notes;
    int errors = 0;
    // Raised by 1000 before each phase (1001, 2001, ...) and offset by the computer's index, so
    // seeds stay distinct for fewer than 1000 computers.
    unsigned seed = 1;
    for (const int n : settings.clients) {
        std::printf("%d computer(s) through the store, %.0f s...\n", n, settings.seconds);
        std::fflush(stdout);
        const PhaseResult viaStore = runPhase(settings, uri, n, false, written, seed += 1000);
        // Left at zero figures when the baseline is off, so it adds nothing to errors.
        PhaseResult viaLibpq;
        if (settings.baseline) {
            std::printf("%d computer(s) through libpq, %.0f s...\n", n, settings.seconds);
            std::fflush(stdout);
            viaLibpq = runPhase(settings, uri, n, true, written, seed += 1000);
        }
        for (int op = 0; op < kOps; ++op) {
            const Figures& s = viaStore.ops[op];
            const Figures& b = viaLibpq.ops[op];
            table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |").arg(n).arg(QLatin1String(kOpNames[op]), ms(s.p50),
                                                                                ms(s.p99), ms(s.max))
                         .arg(s.perSecond, 0, 'f', 1)
                         .arg(s.errors);
            table += settings.baseline ? QStringLiteral(" %1 | %2 | %3 | %4 | %5 |\n")
                                             .arg(ms(b.p50), ms(b.p99), ms(b.max))
                                             .arg(b.perSecond, 0, 'f', 1)
                                             .arg(b.errors)
                                       : QStringLiteral(" | | | | |\n");
            errors += s.errors + b.errors;
        }
        // The sum of every action's rate through the store.
        double all = 0;
        for (const Figures& f : viaStore.ops)
            all += f.perSecond;
        notes << QStringLiteral("N=%1: %2 actions per second in all through the store; server memory %3 kB private per "
                                "connection")
                     .arg(n)
                     .arg(all, 0, 'f', 1)
                     .arg(viaStore.backendKb);
        for (const std::vector<std::string>* messages :
             std::initializer_list<const std::vector<std::string>*>{&viaStore.messages, &viaLibpq.messages})
            for (const std::string& m : *messages)
                notes << QStringLiteral("N=%1 error: %2").arg(n).arg(QString::fromStdString(m));
    }

    int checked = 0;
    const QStringList faults = checkWrites(uri, written, settings.entriesPerUser, &checked);
    int uncertain = 0;
    for (const Written& w : written)
        uncertain += int(w.uncertain.size());
    notes << QStringLiteral("Writes checked after the run: %1 entries logged as stored, %2 uncertain (their write "
                            "failed), %3 faults")
                 .arg(checked)
                 .arg(uncertain)
                 .arg(faults.size());
    // Lists at most the first 20 faults.
    for (const QString& f : faults.mid(0, 20))
        notes << QStringLiteral("fault: ") + f;

    const QString report = table + u'\n' + notes.join(u'\n') + u'\n';
    std::fputs(report.toUtf8().constData(), stdout);
    if (!settings.tableFile.isEmpty()) {
        QFile f(settings.tableFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(report.toUtf8()) < 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(settings.tableFile));
    }
    if (!settings.serverLog.isEmpty()) {
        // Any earlier copy is removed first, since QFile::copy does not overwrite an existing
        // file.
        QFile::remove(settings.serverLog);
        QFile::copy(server.socketFolder() + QStringLiteral("/server.log"), settings.serverLog);
    }
    // A run in which no write was logged at all (checked == 0) also fails.
    return errors == 0 && faults.isEmpty() && checked > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Settings settings = parse(app.arguments());
    // Failures to start the server, connect or seed end with exit code 1. Option errors have
    // already exited in parse.
    try {
        return run(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
        return 1;
    }
}
