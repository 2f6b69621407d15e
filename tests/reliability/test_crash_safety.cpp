// SPDX-License-Identifier: GPL-3.0-or-later
// Crash safety: the worker carries out the program's operations through the
// real screens (adding and editing entries, changing a password, deleting a
// user with 10,000 entries) and is killed with SIGKILL at random moments.
// After every kill the file must pass SQLite's integrity check, every change
// must have happened whole or not at all, and everything the worker finished
// before the kill must be there. The same for encrypting a journal and turning
// it back: after every kill it is wholly in one form or the other.
#include "crash_plan.h"
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "crypto/journal_key.h"
#include "crypto/scramble.h"
#include "store/journal_keys.h"
#include "store/database.h"
#include "temp_database.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <random>

using namespace crash_plan;
using testing_support::TempDatabase;

namespace {

struct LogState {
    int lastBegun = -1;
    int lastEnded = -1;
    int begunLines = 0;
};

LogState readLog(const QString& path)
{
    LogState s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const int step = parts[1].toInt();
        if (parts[0] == "B") {
            s.lastBegun = step;
            ++s.begunLines;
        }
        else if (parts[0] == "E")
            s.lastEnded = step;
    }
    return s;
}

QString unscramble(const QVariant& v)
{
    return ScrambleText(v.toString(), QStringLiteral("OvlnaRvvpt"));
}

// The last step before `before` whose operation is `op`, or -1.
int lastStepOf(Op op, int before)
{
    for (int s = before - 1; s >= 0; --s)
        if (opOf(s) == op)
            return s;
    return -1;
}

// Checks the file against the plan; returns a description of every fault.
std::vector<std::string> check(const TempDatabase& db, const LogState& log)
{
    std::vector<std::string> faults;
    auto fault = [&](const QString& what) { faults.push_back(what.toStdString()); };

    const QString integrity = store::Database::open(db.path())->integrityCheck();
    if (integrity != QStringLiteral("ok"))
        fault(QStringLiteral("integrity check: ") + integrity);

    // The victim is there with every entry, or gone with every entry.
    const qlonglong victimUsers = db.scalar(QStringLiteral("SELECT count(*) FROM Users WHERE Username = ?1"), {kVictim}).toLongLong();
    const qlonglong victimRows = db.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username = ?1"), {kVictim}).toLongLong();
    if (!((victimUsers == 1 && victimRows == kVictimEntries) || (victimUsers == 0 && victimRows == 0)))
        fault(QStringLiteral("victim half-deleted: %1 user rows, %2 entries").arg(victimUsers).arg(victimRows));

    // Every entry of the writer is one whole version: subject and body agree.
    const auto subjects = db.column(QStringLiteral("SELECT Subject FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {kWriter});
    const auto bodies = db.column(QStringLiteral("SELECT Entry FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {kWriter});
    const auto dates = db.column(QStringLiteral("SELECT \"Date\" FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {kWriter});
    for (size_t i = 0; i < subjects.size(); ++i) {
        const QString subject = unscramble(subjects[i]);
        const QString body = unscramble(bodies[i]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (body != bodyFor(subject))
            fault(QStringLiteral("entry of %1 mixes versions: subject \"%2\"").arg(dates[i].toString(), subject));
    }

    // Finished steps are in the file.
    auto entrySubject = [&](int step) -> QString {
        const QVariant v = db.scalar(QStringLiteral("SELECT Subject FROM Entry WHERE Username = ?1 AND \"Date\" = ?2"),
                                     {kWriter, dateOf(step).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))});
        return v.isNull() ? QString() : unscramble(v);
    };
    const int done = log.lastEnded;
    const int inFlight = log.lastBegun > log.lastEnded ? log.lastBegun : -1;
    if (const int add = lastStepOf(Op::AddEntry, done + 1); add >= 0) {
        const QString s = entrySubject(add);
        if (s != addedSubject(add) && s != editedSubject(add + 1))
            fault(QStringLiteral("finished add of step %1 missing (subject \"%2\")").arg(add).arg(s));
    }
    if (const int edit = lastStepOf(Op::EditEntry, done + 1); edit >= 0 && entrySubject(edit) != editedSubject(edit))
        fault(QStringLiteral("finished edit of step %1 missing").arg(edit));

    clsMD5 md5;
    const QString digest = db.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {kWriter}).toString().toLower();
    const int pw = lastStepOf(Op::ChangePassword, done + 1);
    QStringList allowed{md5.DigestStrToHexStr(pw >= 0 ? passwordOf(pw) : kFirstPassword).toLower()};
    if (inFlight >= 0 && opOf(inFlight) == Op::ChangePassword)
        allowed << md5.DigestStrToHexStr(passwordOf(inFlight)).toLower();
    if (!allowed.contains(digest))
        fault(QStringLiteral("password digest %1 is not that of a finished or running change").arg(digest));
    return faults;
}

// Starts the worker (with `extra` after its usual arguments) at the step a
// kill cut short, else at the one after the last finished, waits until it
// has begun a step, lets it run for `delayMs` (after the step it resumed has
// finished first, when `finishFirst`: so that the run moves on even where a
// step takes longer than the random delays, as a deletion of 10,000 entries
// on a slow or instrumented build does) and kills it; *killed counts the
// kills that ended it.
void runAndKill(const TempDatabase& db, const QString& logPath, const QStringList& extra, bool finishFirst, int delayMs,
                int finishWithinMs, int* killed)
{
    const LogState before = readLog(logPath);
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A step cut short by the kill is tried again, as a person would.
    const int resume = before.lastBegun > before.lastEnded ? before.lastBegun : before.lastEnded + 1;
    worker.start(QStringLiteral(CRASH_WORKER), QStringList{db.path(), logPath, QString::number(resume)} + extra);
    ASSERT_TRUE(worker.waitForStarted(10000));
    for (int waited = 0; readLog(logPath).begunLines == before.begunLines && waited < 20000; waited += 5) {
        ASSERT_EQ(worker.state(), QProcess::Running) << "the worker stopped by itself";
        QThread::msleep(5);
    }
    if (finishFirst) {
        for (int waited = 0; readLog(logPath).lastEnded < resume && waited < finishWithinMs; waited += 5) {
            ASSERT_EQ(worker.state(), QProcess::Running) << "the worker stopped by itself";
            QThread::msleep(5);
        }
    }
    QThread::msleep(delayMs);
    ::kill(pid_t(worker.processId()), SIGKILL);
    ASSERT_TRUE(worker.waitForFinished(10000));
    if (worker.exitStatus() == QProcess::CrashExit)
        ++*killed;
}

// Each fault found after kill k as a test failure; true when there was one.
bool reportFaults(int k, const LogState& after, const std::vector<std::string>& faults)
{
    for (const auto& f : faults)
        ADD_FAILURE() << "after kill " << k + 1 << " (last step begun " << after.lastBegun << ", finished "
                      << after.lastEnded << "): " << f;
    return !faults.empty();
}

} // namespace

TEST(CrashSafety, KilledAtRandomMomentsTheFileStaysWholeAndLosesNothing)
{
    TempDatabase db;
    db.addUser(kWriter, kFirstPassword);
    // The victim starts present, with all of its entries.
    createVictim(*db.open());

    const QString logPath = db.folder() + QStringLiteral("/steps.log");
    const int kills = qEnvironmentVariableIntValue("SCRIVLO_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("SCRIVLO_CRASH_KILLS") : 60;
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay(0, 120);
    int killed = 0;
    int killedDuringDeletion = 0;
    for (int k = 0; k < kills; ++k) {
        runAndKill(db, logPath, {}, k % 3 == 2, delay(random), 60000, &killed);
        if (::testing::Test::HasFatalFailure())
            return;
        const LogState after = readLog(logPath);
        if (after.lastBegun > after.lastEnded && opOf(after.lastBegun) == Op::DeleteOrRestoreVictim)
            ++killedDuringDeletion;
        if (reportFaults(k, after, check(db, after)))
            break;
    }
    const LogState final = readLog(logPath);
    std::printf("Crash safety: %d kills (%d of them while the user with %d entries was being deleted or put back), "
                "%d steps begun, %s.\n",
                killed, killedDuringDeletion, kVictimEntries, final.lastBegun + 1,
                ::testing::Test::HasFailure() ? "FAULTS FOUND" : "nothing lost");
    EXPECT_EQ(killed, kills);
    // The run went through every kind of step, the deletion included, more than once.
    EXPECT_GT(final.lastBegun, 8);
    EXPECT_GT(killedDuringDeletion, 0);
}

namespace {

// The keeper's journal against the plan: wholly encrypted (the marker, one
// key row, every text opening with the key that the password unwraps) or
// wholly scrambled (the digest, no key row), every entry there and whole, and
// in the form the last finished step left unless a step was under way.
std::vector<std::string> checkKeeper(const TempDatabase& db, const LogState& log, int entries)
{
    std::vector<std::string> faults;
    auto fault = [&](const QString& what) { faults.push_back(what.toStdString()); };

    const QString integrity = store::Database::open(db.path())->integrityCheck();
    if (integrity != QStringLiteral("ok"))
        fault(QStringLiteral("integrity check: ") + integrity);

    const std::vector<QVariant> wraps =
        db.column(QStringLiteral("SELECT PasswordKey FROM JournalKeys WHERE Username = ?1"), {kKeeper});
    const QString password =
        db.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {kKeeper}).toString();
    const bool encrypted = !wraps.empty();
    if (wraps.size() > 1)
        fault(QStringLiteral("%1 key rows").arg(wraps.size()));
    if (encrypted && password != store::kEncryptedPasswordMarker)
        fault(QStringLiteral("a key row, but the password field holds %1").arg(password));
    if (!encrypted && password.toLower() != clsMD5().DigestStrToHexStr(kKeeperPassword).toLower())
        fault(QStringLiteral("no key row, but the password field holds %1").arg(password));

    // The form the last finished step left, unless one was under way.
    const bool underWay = log.lastBegun > log.lastEnded;
    const bool expected = log.lastEnded >= 0 && encryptsAt(log.lastEnded);
    if (!underWay && encrypted != expected)
        fault(QStringLiteral("the journal is %1 after step %2 finished")
                  .arg(encrypted ? QStringLiteral("encrypted") : QStringLiteral("not encrypted"))
                  .arg(log.lastEnded));

    std::optional<crypto::JournalKey> key;
    if (encrypted) {
        key = crypto::unwrapWithPassword(wraps.front().toString(), ansi::toLower(kKeeper), kKeeperPassword);
        if (!key) {
            fault(QStringLiteral("the password does not open the key"));
            return faults;
        }
    }
    const auto subjects = db.column(QStringLiteral("SELECT Subject FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {kKeeper});
    const auto bodies = db.column(QStringLiteral("SELECT Entry FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {kKeeper});
    if (int(subjects.size()) != entries || int(bodies.size()) != entries) {
        fault(QStringLiteral("%1 entries instead of %2").arg(subjects.size()).arg(entries));
        return faults;
    }
    int wrong = 0;
    for (int i = 0; i < entries; ++i) {
        const QDate date = keeperDate(i);
        QString subject;
        QString body;
        if (key) {
            const QString folded = ansi::toLower(kKeeper);
            const auto s = crypto::openText(*key, subjects[size_t(i)].toString(),
                                            crypto::entryAssociatedData(folded, date, QLatin1String("Subject")));
            const auto b = crypto::openText(*key, bodies[size_t(i)].toString(),
                                            crypto::entryAssociatedData(folded, date, QLatin1String("Entry")));
            subject = s ? ansi::decode(std::string_view(s->data(), size_t(s->size()))) : QString();
            body = b ? ansi::decode(std::string_view(b->data(), size_t(b->size()))) : QString();
        } else {
            subject = unscramble(subjects[size_t(i)]);
            body = unscramble(bodies[size_t(i)]);
        }
        if ((subject != keeperSubject(i) || body != keeperBody(i)) && wrong++ < 3)
            fault(QStringLiteral("the entry of %1 reads \"%2\" in the %3 form")
                      .arg(date.toString(Qt::ISODate), subject,
                           key ? QStringLiteral("encrypted") : QStringLiteral("scrambled")));
    }
    if (wrong > 3)
        fault(QStringLiteral("%1 entries in all do not read as written").arg(wrong));
    return faults;
}

} // namespace

// The keeper's journal encrypted and turned back in turn through the Journal
// menu, the worker killed at random moments: the journal is always wholly in
// one form, readable, and in the form of the last finished step.
// SCRIVLO_ENCRYPT_ENTRIES sets the journal's size (10,000 by default),
// SCRIVLO_CRASH_KILLS the number of kills (12 by default here).
TEST(CrashSafety, EncryptingAndTurningBackKilledAtRandomMomentsLeaveOneWholeForm)
{
    TempDatabase db;
    const int entries = keeperEntries();
    createKeeper(*db.open(), entries);

    const QString logPath = db.folder() + QStringLiteral("/steps.log");
    const int kills = qEnvironmentVariableIntValue("SCRIVLO_CRASH_KILLS") > 0 ? qEnvironmentVariableIntValue("SCRIVLO_CRASH_KILLS") : 12;
    std::mt19937 random(20261213);
    // Up to about the time one conversion takes on this machine.
    std::uniform_int_distribution<int> delay(0, std::max(200, entries / 20));
    int killed = 0;
    int killedUnderWay = 0;
    for (int k = 0; k < kills; ++k) {
        runAndKill(db, logPath, {QStringLiteral("encrypt")}, k % 3 == 2, delay(random), 600000, &killed);
        if (::testing::Test::HasFatalFailure())
            return;
        const LogState after = readLog(logPath);
        if (after.lastBegun > after.lastEnded)
            ++killedUnderWay;
        if (reportFaults(k, after, checkKeeper(db, after, entries)))
            break;
    }
    const LogState final = readLog(logPath);
    std::printf("Crash safety of encryption: %d kills (%d of them while a conversion of %d entries was under way), "
                "%d conversions begun, %s.\n",
                killed, killedUnderWay, entries, final.lastBegun + 1,
                ::testing::Test::HasFailure() ? "FAULTS FOUND" : "nothing lost");
    EXPECT_EQ(killed, kills);
    // Both ways were finished at least once, and kills landed in the middle.
    EXPECT_GE(final.lastEnded, 1);
    EXPECT_GT(killedUnderWay, 0);
}
