// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the disk and of the power, under every operation that writes,
// through the real screens: add, edit and delete an entry, add a user, change
// a password, delete a user with 1,000 entries, encrypt a journal and turn one
// back (3,000 entries, or SCRIVLO_ENCRYPT_ENTRIES).
//
// Injected faults: a first run of the button press counts its reads, writes,
// syncs and truncations; then, for every n up to that count, the n-th call of
// the kind fails with "disk full" or an I/O error, once or from then on (a
// disk that stays full). Each time: a clear message (disk full says so), the
// screen still in its mode with the typed text, nothing half stored, the file
// passes integrity_check, and once the fault is gone the same press succeeds.
//
// Power cuts: for every sync point of the press, the power goes there (the
// unsynced writes dropped, or torn), the program carries on against a dead
// disk, and the file is opened again as after a reboot: it passes
// integrity_check and the change is whole or absent. A cut right after the
// press returned leaves the change there: it was reported done.
//
// SCRIVLO_FAULT_SWEEP=full tries every n, and at each power cut every eighth
// of the unsynced writes reaching the disk; by default a long sweep is
// sampled (every n up to 24, then 24 spread over the rest, which covers every
// n of the short operations) and a cut loses all unsynced writes or keeps
// half of them and tears the next. The conversions of a whole journal make
// tens of thousands of calls and are swept coarsely: six n spread over each
// kind of call (48 with the full sweep).
#include "fault_vfs.h"
#include "hostile_support.h"

#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "crypto/journal_key.h"
#include "crypto/scramble.h"
#include "screens/entries/journal_encryption.h"
#include "store/database.h"
#include "store/journal_keys.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <functional>

using app::Answer;
using app::Buttons;
using app::ScreenId;
using hostile::paste;
namespace fv = testing_support::fault_vfs;

namespace {

const QDate kToday(2025, 3, 14);
const QString kWriter = QStringLiteral("Writer");
const QString kWriterPassword = QStringLiteral("first pw");
const QString kVictim = QStringLiteral("Victim");
const QString kVictimPassword = QStringLiteral("victim pw");
constexpr int kVictimEntries = 1000;

// Counted over the whole run, printed at the end.
int faultsRun = 0;
int faultsAbsorbed = 0;
int powerCutsRun = 0;

class Summary : public ::testing::Environment {
public:
    void SetUp() override { fv::install(); }
    void TearDown() override
    {
        const bool ok = ::testing::UnitTest::GetInstance()->Passed();
        std::printf("Disk faults: %d injected faults (%d of them met without a message: a read tried again, or the reading-back of a "
                    "saved change), %d power cuts, %s.\n",
                    faultsRun, faultsAbsorbed, powerCutsRun, ok ? "nothing lost" : "FAILURES");
        std::fflush(stdout);
    }
};
[[maybe_unused]] ::testing::Environment* const kSummary = ::testing::AddGlobalTestEnvironment(new Summary);

bool fullSweep()
{
    return qEnvironmentVariable("SCRIVLO_FAULT_SWEEP") == QLatin1String("full");
}

// What the disk keeps of the unsynced writes at a power cut: all lost, or
// half of them and half of the next one; the long run tries every eighth.
std::vector<fv::Loss> losses()
{
    if (!fullSweep())
        return {{0, false}, {4, true}};
    std::vector<fv::Loss> out{{0, false}, {8, false}};
    for (int e = 0; e < 8; ++e)
        out.push_back({e, true});
    return out;
}

std::string describe(const fv::Loss& l)
{
    return std::to_string(l.eighths) + "/8 of the unsynced writes kept" + (l.tear ? ", the next one torn" : "");
}

// The n to try out of 1..count.
std::vector<int> sample(int count)
{
    std::vector<int> out;
    const int dense = 24;
    for (int n = 1; n <= count; ++n)
        if (fullSweep() || n <= dense || (n - dense) % std::max(1, (count - dense) / dense) == 0)
            out.push_back(n);
    return out;
}

// The n to try out of 1..count for an operation of very many calls: a few
// spread from the first to the last.
std::vector<int> coarseSample(int count)
{
    const int points = fullSweep() ? 48 : 6;
    std::vector<int> out;
    for (int i = 0; i < points; ++i) {
        const int n = 1 + int(qint64(count - 1) * i / std::max(1, points - 1));
        if (out.empty() || out.back() != n)
            out.push_back(n);
    }
    return out;
}

QString scrambled(const QString& text)
{
    return ScrambleText(text, entries::kScrambleKey);
}

// A file with the users and entries every operation starts from, made once.
const QString& templateFile()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    path = dir.filePath(QStringLiteral("template.mdb"));
    store::createDatabase(path, testing_support::schemaText());
    auto db = store::Database::open(path);
    store::Transaction t(*db);
    clsMD5 md5;
    auto users = db->openRecordset(QStringLiteral("Users"));
    for (const auto& [name, pw] : {std::pair{kWriter, kWriterPassword}, std::pair{kVictim, kVictimPassword}}) {
        users->addNew();
        users->setField(QStringLiteral("Username"), name);
        users->setField(QStringLiteral("Password"), md5.DigestStrToHexStr(pw));
        users->update();
    }
    auto entries = db->openRecordset(QStringLiteral("Entry"));
    auto add = [&](const QString& user, const QDate& date, const QString& subject, const QString& body) {
        entries->addNew();
        entries->setField(QStringLiteral("Date"), date);
        entries->setField(QStringLiteral("Username"), user);
        entries->setField(QStringLiteral("Subject"), scrambled(subject));
        entries->setField(QStringLiteral("Entry"), scrambled(body));
        entries->update();
    };
    add(kWriter, kToday, QStringLiteral("Stored subject"), QStringLiteral("Stored body\r\nsecond line"));
    add(kWriter, kToday.addDays(-1), QStringLiteral("Yesterday"), QStringLiteral("Kept as it is"));
    for (int i = 0; i < kVictimEntries; ++i)
        add(kVictim, kToday.addDays(-1 - i), QStringLiteral("Victim %1").arg(i),
            QStringLiteral("Entry %1 of the user to be deleted, with some text to fill the pages.").arg(i));
    t.commit();
    db->close();
    return path;
}

// The journals that are encrypted and turned back: the keeper's, stored
// scrambled, and the sealer's, encrypted (its key wrapped at Argon2id's
// smallest cost, as the tests' encryption wraps are), each with
// SCRIVLO_ENCRYPT_ENTRIES entries (3,000 by default: a dozen slices, and a
// sweep that stays within the suite's time); the writer signs in first, as
// for every operation.
const QString kKeeper = QStringLiteral("Keeper");
const QString kSealer = QStringLiteral("Sealer");
const QString kJournalPassword = QStringLiteral("journal pw");

int encryptedEntries()
{
    const int n = qEnvironmentVariableIntValue("SCRIVLO_ENCRYPT_ENTRIES");
    return n > 0 ? n : 3000;
}

const QString& encryptionFile()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    path = dir.filePath(QStringLiteral("encryption.mdb"));
    store::createDatabase(path, testing_support::schemaText());
    auto db = store::Database::open(path);
    {
        store::Transaction t(*db);
        clsMD5 md5;
        auto users = db->openRecordset(QStringLiteral("Users"));
        for (const auto& [name, pw] : {std::pair{kWriter, kWriterPassword}, std::pair{kKeeper, kJournalPassword},
                                       std::pair{kSealer, kJournalPassword}}) {
            users->addNew();
            users->setField(QStringLiteral("Username"), name);
            users->setField(QStringLiteral("Password"), md5.DigestStrToHexStr(pw));
            users->update();
        }
        users.reset();
        std::vector<std::vector<QVariant>> rows;
        for (const QString& user : {kKeeper, kSealer})
            for (int i = 0; i < encryptedEntries(); ++i)
                rows.push_back({user, kToday.addDays(-i), scrambled(QStringLiteral("Day %1 of %2").arg(i).arg(user)),
                                scrambled(QStringLiteral("Entry %1,\r\nwritten before the disk failed.").arg(i))});
        db->appendRows(QStringLiteral("Entry"),
                       {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"),
                        QStringLiteral("Entry")},
                       rows);
        t.commit();
    }
    if (entries::encryptJournal(*db, kSealer, kJournalPassword, {}, crypto::PasswordLimits::minimum()).outcome !=
        entries::Conversion::Done)
        ADD_FAILURE() << "the sealer's journal was not encrypted";
    db->close();
    return path;
}

class DiskFaults;

// One operation: how to get to the press, the press, and how to tell that
// it is still waiting in its mode or that it has been done.
struct Operation {
    const char* name;
    std::function<void(DiskFaults&)> prepare;
    std::function<void(DiskFaults&)> press;
    std::function<void(DiskFaults&)> expectStillInMode;
    std::function<void(DiskFaults&)> expectDone;
    // What tells the user that the change was made.
    std::function<bool(DiskFaults&)> reportedDone;
    // The file it starts from.
    std::function<const QString&()> file = templateFile;
    // Its stored texts hold fresh nonces each time: the file is compared by
    // what its entries read, not byte for byte, and its calls swept coarsely.
    bool encrypts = false;
};

class DiskFaults : public hostile::ScreenTest {
public:
    DiskFaults() : ScreenTest(kToday)
    {
        fv::watch(db.folder());
        app::services().messageBox = [this](const app::Message& m) {
            messages_.push_back(m);
            return m.buttons == Buttons::YesNo ? Answer::Yes : Answer::OK;
        };
    }
    ~DiskFaults() override
    {
        fv::reboot();
        fv::disarm();
        app::useRealKeyServices();
        entries::encryptionWrapLimits() = crypto::PasswordLimits::defaults();
    }

    std::vector<app::Message> messages_;

    // The operations drive the screens through these.
    using ScreenTest::at;
    using ScreenTest::bodyBox;
    using ScreenTest::click;
    using ScreenTest::listedUsers;
    using ScreenTest::pick;
    using ScreenTest::showing;
    using ScreenTest::shownBody;
    using ScreenTest::shownSubject;
    using ScreenTest::storedEntryField;
    using ScreenTest::subjectBox;
    using ScreenFixture::settle;

    bool shown(const QString& fragment)
    {
        for (const auto& m : messages_)
            if (m.text.contains(fragment))
                return true;
        return false;
    }
    std::vector<app::Message> errors()
    {
        std::vector<app::Message> out;
        for (const auto& m : messages_)
            if (m.title == QLatin1String("Database Error"))
                out.push_back(m);
        return out;
    }
    QString allMessages()
    {
        QStringList out;
        for (const auto& m : messages_)
            out << m.title + QStringLiteral(": ") + m.text;
        return out.join(QStringLiteral(" | "));
    }

    // Every screen and the database closed.
    void closeEverything()
    {
        app::forms().destroyAll();
        app::resetShared();
        settle();
    }

    // Every screen closed and the template file in place, on a disk that
    // holds what it is given: nothing left over from the last press.
    void freshFile(const QString& from = templateFile())
    {
        closeEverything();
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(db.path() + QLatin1String(suffix));
        fv::watch(db.folder());
        ASSERT_TRUE(QFile::copy(from, db.path()));
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // Signed in as the writer, the operation's screen open and its text
    // typed, no message shown yet: ready for the press.
    void readyToPress(const Operation& op)
    {
        showLogin();
        signIn(kWriter, kWriterPassword);
        op.prepare(*this);
        messages_.clear();
    }

    // The template file in place and the operation ready to press.
    void fresh(const Operation& op)
    {
        freshFile(op.file());
        if (!::testing::Test::HasFatalFailure())
            readyToPress(op);
    }

    // The press of an operation without a fault: the file before and after
    // it, and the calls it makes.
    struct Baseline {
        QString before;
        QString after;
        fv::Counts calls;
    };
    Baseline baselineOf(const Operation& op)
    {
        Baseline b;
        fresh(op);
        b.before = contentsFor(op);
        fresh(op);
        fv::arm();
        op.press(*this);
        fv::disarm();
        b.calls = fv::counts();
        op.expectDone(*this);
        b.after = contentsFor(op);
        return b;
    }

    // After a power cut and the reboot: the program opens the file, which
    // passes the integrity check.
    void expectOpensWhole()
    {
        try {
            EXPECT_EQ(store::Database::open(db.path())->integrityCheck(), QStringLiteral("ok"));
        } catch (const store::StoreError& e) {
            ADD_FAILURE() << "the file does not open after the power cut: " << e.message().toStdString();
        }
    }

    // Users and entries of the file, as text, read the way another program
    // opening it after a restart would (a journal left behind is played back).
    QString contents()
    {
        QStringList rows;
        for (const QVariant& v : db.column(QStringLiteral("SELECT Username || '|' || Password FROM Users ORDER BY 1")))
            rows << v.toString();
        for (const QVariant& v : db.column(QStringLiteral(
                 "SELECT Username || '|' || \"Date\" || '|' || hex(Subject) || '|' || hex(Entry) FROM Entry ORDER BY 1")))
            rows << v.toString();
        return rows.join(u'\n');
    }
    QString integrity() { return db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(); }

    // Users and entries as they read: each user's password field, whether
    // the journal has a key, and every entry's date, form and texts (opened
    // with the key that the password unwraps, or unscrambled); a text that
    // does not open reads as such.
    QString readableContents()
    {
        QStringList rows;
        const std::vector<QVariant> users = db.column(QStringLiteral("SELECT Username FROM Users ORDER BY 1"));
        for (const QVariant& u : users) {
            const QString user = u.toString();
            const QVariant wrap = db.scalar(QStringLiteral("SELECT PasswordKey FROM JournalKeys WHERE Username = ?1"), {user});
            std::optional<crypto::JournalKey> key;
            if (wrap.isValid() && !wrap.isNull())
                key = crypto::unwrapWithPassword(wrap.toString(), ansi::toLower(user), kJournalPassword);
            rows << user + u'|' +
                        db.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {user}).toString() +
                        (wrap.isValid() ? (key ? QStringLiteral("|key") : QStringLiteral("|key that does not open"))
                                        : QString());
            const auto dates = db.column(QStringLiteral("SELECT \"Date\" FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {user});
            const auto subjects = db.column(QStringLiteral("SELECT Subject FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {user});
            const auto bodies = db.column(QStringLiteral("SELECT Entry FROM Entry WHERE Username = ?1 ORDER BY \"Date\""), {user});
            for (size_t i = 0; i < dates.size(); ++i) {
                const QDate date = dates[i].toDate();
                const auto read = [&](const QVariant& stored, QLatin1String field) {
                    if (stored.isNull())
                        return QStringLiteral("(Null)");
                    if (!key)
                        return QStringLiteral("scrambled ") + scrambled(stored.toString());
                    const auto plain = crypto::openText(*key, stored.toString(),
                                                        crypto::entryAssociatedData(ansi::toLower(user), date, field));
                    return plain ? QStringLiteral("sealed ") + ansi::decode(std::string_view(plain->data(), size_t(plain->size())))
                                 : QStringLiteral("does not open");
                };
                rows << dates[i].toString() + u'|' + read(subjects[i], QLatin1String("Subject")) + u'|' +
                            read(bodies[i], QLatin1String("Entry"));
            }
        }
        return rows.join(u'\n');
    }
    QString contentsFor(const Operation& op) { return op.encrypts ? readableContents() : contents(); }

    void runFaultSweep(const Operation& op);
    void runPowerCuts(const Operation& op);

    // The operations one after another, each from a fresh sign-in on the
    // same file; stops where the power goes. Returns
    // how many were reported done, and the file's contents after each.
    int runChain(const std::vector<const Operation*>& chain, std::vector<QString>* states);
};

void expectSameContents(const QString& actual, const QString& expected, const char* what)
{
    if (actual == expected)
        return;
    ADD_FAILURE() << what << ": the file differs (" << actual.size() << " characters against " << expected.size() << ")";
}

// The fault kinds and result codes tried: disk full and an I/O error of the
// call's own kind, for each kind of call.
struct FaultKind {
    fv::Call call;
    int rc;
};
const FaultKind kFaultKinds[] = {
    {fv::Call::Write, SQLITE_FULL},    {fv::Call::Write, SQLITE_IOERR_WRITE},
    {fv::Call::Sync, SQLITE_FULL},     {fv::Call::Sync, SQLITE_IOERR_FSYNC},
    {fv::Call::Truncate, SQLITE_FULL}, {fv::Call::Truncate, SQLITE_IOERR_TRUNCATE},
    {fv::Call::Read, SQLITE_FULL},     {fv::Call::Read, SQLITE_IOERR_READ},
};

void DiskFaults::runFaultSweep(const Operation& op)
{
    // The press without a fault: its calls and the file it leaves.
    const auto [before, after, calls] = baselineOf(op);
    ASSERT_NE(before, after) << op.name << " changed nothing";
    ASSERT_GT(calls.write, 0) << op.name;
    ASSERT_GT(calls.sync, 0) << op.name;
    std::printf("%s: %d reads, %d writes, %d syncs, %d truncations, %d sync points\n", op.name, calls.read, calls.write,
                calls.sync, calls.truncate, calls.syncPoints);

    for (const FaultKind& kind : kFaultKinds) {
        for (const bool persistent : {false, true}) {
            for (const int n : op.encrypts ? coarseSample(calls.of(kind.call)) : sample(calls.of(kind.call))) {
                SCOPED_TRACE(::testing::Message() << op.name << ": " << fv::name(kind.call) << " " << n << " fails with "
                                                  << kind.rc << (persistent ? " from then on" : " once"));
                fresh(op);
                if (::testing::Test::HasFatalFailure())
                    return;
                fv::failAt(kind.call, n, kind.rc, persistent);
                fv::arm();
                op.press(*this);
                fv::disarm();
                const int fired = fv::faultsFired();
                fv::clearFaults();
                ++faultsRun;
                ASSERT_GT(fired, 0) << "the fault was never reached";

                // Whole or absent, and a file that passes the check.
                EXPECT_EQ(integrity(), QStringLiteral("ok"));
                const QString now = contentsFor(op);
                const bool stored = now == after;
                EXPECT_TRUE(stored || now == before) << "the change is half stored";
                const auto errs = errors();
                for (const auto& e : errs) {
                    if ((kind.rc & 0xff) == SQLITE_FULL)
                        EXPECT_TRUE(e.text.contains(QStringLiteral("The disk is full"))) << e.text.toStdString();
                    else
                        EXPECT_TRUE(e.text.contains(QStringLiteral("could not be read or written"))) << e.text.toStdString();
                }
                if (stored) {
                    // The fault came after the change was saved (SQLite got
                    // past it, or it hit the reading that follows): the
                    // change must have been reported done, never as failed.
                    EXPECT_TRUE(op.reportedDone(*this)) << "saved, but not reported done: " << allMessages().toStdString();
                    if (errs.empty())
                        ++faultsAbsorbed;
                    continue;
                }
                EXPECT_FALSE(op.reportedDone(*this)) << allMessages().toStdString();
                EXPECT_EQ(errs.size(), 1u) << allMessages().toStdString();
                op.expectStillInMode(*this);

                // The fault is gone: the same press succeeds.
                messages_.clear();
                op.press(*this);
                EXPECT_TRUE(errors().empty()) << allMessages().toStdString();
                op.expectDone(*this);
                EXPECT_EQ(integrity(), QStringLiteral("ok"));
                expectSameContents(contentsFor(op), after, "after the press once the fault was gone");
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

void DiskFaults::runPowerCuts(const Operation& op)
{
    const auto [before, after, calls] = baselineOf(op);
    const int syncPoints = calls.syncPoints;
    ASSERT_GT(syncPoints, 0);

    // syncPoints + 1: the power goes right after the press has returned.
    for (int n = 1; n <= syncPoints + 1; ++n) {
        for (const fv::Loss& loss : losses()) {
            SCOPED_TRACE(::testing::Message() << op.name << ": power cut at sync point " << n << ", " << describe(loss));
            fresh(op);
            if (::testing::Test::HasFatalFailure())
                return;
            fv::powerCutAt(n, loss);
            fv::arm();
            op.press(*this);
            const bool reportedDone = op.reportedDone(*this);
            if (!fv::poweredOff())
                fv::cutNow(loss);
            fv::disarm();
            ++powerCutsRun;
            // The program goes on against a dead disk: whatever it does, it
            // only reports failures.
            if (n <= syncPoints)
                EXPECT_FALSE(reportedDone) << allMessages().toStdString();
            else
                EXPECT_TRUE(reportedDone) << allMessages().toStdString();
            closeEverything();
            fv::reboot();

            expectOpensWhole();
            EXPECT_EQ(integrity(), QStringLiteral("ok"));
            const QString now = contentsFor(op);
            if (reportedDone)
                expectSameContents(now, after, "a change reported done is lost");
            else
                EXPECT_TRUE(now == before || now == after) << "the change is half stored";
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

int DiskFaults::runChain(const std::vector<const Operation*>& chain, std::vector<QString>* states)
{
    freshFile();
    if (states)
        states->push_back(contents());
    int done = 0;
    for (const Operation* op : chain) {
        readyToPress(*op);
        op->press(*this);
        if (fv::poweredOff())
            return done;
        EXPECT_TRUE(op->reportedDone(*this)) << op->name << ": " << allMessages().toStdString();
        ++done;
        closeEverything();
        // Reading the file syncs nothing, so the sync points stay the same.
        if (states)
            states->push_back(contents());
    }
    return done;
}

// ---- the operations ----

void openEntryScreenAt(DiskFaults& t, const QDate& date)
{
    t.click(ScreenId::Main, "cmdOpenDatabase");
    t.pick(date);
    t.settle();
}

void openUserOptions(DiskFaults& t)
{
    t.click(ScreenId::Main, "cmdUserOptions");
}

void selectListed(DiskFaults& t, const QString& name)
{
    auto* list = t.at<QListWidget>(ScreenId::UserOptions, "lstUsers");
    ASSERT_NE(list, nullptr);
    const auto items = list->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << name.toStdString();
    list->setCurrentItem(items.first());
}

QString title(DiskFaults& t)
{
    return t.at<QLabel>(ScreenId::Entry, "lblTitle")->text();
}

const QString kNewSubject = QStringLiteral("Written under faults");
const QString kNewBody = QStringLiteral("First line\nsecond line, it's fine");

const Operation kAddEntry{
    "add an entry",
    [](DiskFaults& t) {
        openEntryScreenAt(t, kToday.addDays(1));
        t.click(ScreenId::Entry, "cmdAdd");
        paste(t.subjectBox(), kNewSubject);
        paste(t.bodyBox(), kNewBody);
    },
    [](DiskFaults& t) { t.click(ScreenId::Entry, "cmdAccept"); },
    [](DiskFaults& t) {
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Add New Entry Mode]"));
        EXPECT_EQ(t.shownSubject(), kNewSubject);
        EXPECT_EQ(t.shownBody(), kNewBody);
        EXPECT_TRUE(t.at<QPushButton>(ScreenId::Entry, "cmdAccept")->isEnabled());
        EXPECT_FALSE(t.shown(QStringLiteral("New Entry Added!")));
    },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.shown(QStringLiteral("New Entry Added!"))) << t.allMessages().toStdString();
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Search Mode]"));
        EXPECT_EQ(t.storedEntryField("Subject", kWriter, kToday.addDays(1)).toString(), scrambled(kNewSubject));
    },
    [](DiskFaults& t) { return t.shown(QStringLiteral("New Entry Added!")); },
};

const Operation kEditEntry{
    "edit an entry",
    [](DiskFaults& t) {
        openEntryScreenAt(t, kToday);
        t.click(ScreenId::Entry, "cmdEdit");
        paste(t.subjectBox(), kNewSubject);
        paste(t.bodyBox(), kNewBody);
    },
    [](DiskFaults& t) { t.click(ScreenId::Entry, "cmdAccept"); },
    [](DiskFaults& t) {
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Edit Entry Mode]"));
        EXPECT_EQ(t.shownSubject(), kNewSubject);
        EXPECT_EQ(t.shownBody(), kNewBody);
        EXPECT_TRUE(t.at<QPushButton>(ScreenId::Entry, "cmdAccept")->isEnabled());
    },
    [](DiskFaults& t) {
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Search Mode]")) << t.allMessages().toStdString();
        EXPECT_EQ(t.shownSubject(), kNewSubject);
        EXPECT_EQ(t.storedEntryField("Subject", kWriter, kToday).toString(), scrambled(kNewSubject));
    },
    [](DiskFaults& t) { return title(t) == QStringLiteral("Entry Database [Search Mode]"); },
};

const Operation kDeleteEntry{
    "delete an entry",
    [](DiskFaults& t) { openEntryScreenAt(t, kToday); },
    [](DiskFaults& t) { t.click(ScreenId::Entry, "cmdDelete"); },
    [](DiskFaults& t) {
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Search Mode]"));
        EXPECT_EQ(t.shownSubject(), QStringLiteral("Stored subject"));
    },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.shown(QStringLiteral("Are you sure you want to delete this entry.")));
        EXPECT_TRUE(t.shownSubject().isEmpty());
        EXPECT_TRUE(t.storedEntryField("Subject", kWriter, kToday).isNull());
    },
    [](DiskFaults& t) { return t.shownSubject().isEmpty(); },
};

const QString kNewcomer = QStringLiteral("Newcomer");

const Operation kAddUser{
    "add a user",
    [](DiskFaults& t) {
        openUserOptions(t);
        t.click(ScreenId::UserOptions, "cmdAddUser");
        paste(t.at<QLineEdit>(ScreenId::AddUser, "txtUsername"), kNewcomer);
        paste(t.at<QLineEdit>(ScreenId::AddUser, "txtPassword"), QStringLiteral("new pw"));
        paste(t.at<QLineEdit>(ScreenId::AddUser, "txtPassword2"), QStringLiteral("new pw"));
    },
    [](DiskFaults& t) { t.click(ScreenId::AddUser, "cmdAddUser"); },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.showing(ScreenId::AddUser));
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::AddUser, "txtUsername")->text(), kNewcomer);
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::AddUser, "txtPassword")->text(), QStringLiteral("new pw"));
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::AddUser, "txtPassword2")->text(), QStringLiteral("new pw"));
    },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.shown(QStringLiteral("New User Added!"))) << t.allMessages().toStdString();
        EXPECT_TRUE(t.showing(ScreenId::UserOptions));
        EXPECT_TRUE(t.listedUsers().contains(kNewcomer));
    },
    [](DiskFaults& t) { return t.shown(QStringLiteral("New User Added!")); },
};

const QString kNewPassword = QStringLiteral("second pw");

const Operation kChangePassword{
    "change a password",
    [](DiskFaults& t) {
        openUserOptions(t);
        selectListed(t, kWriter);
        t.click(ScreenId::UserOptions, "cmdChangePassword");
        paste(t.at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword"), kWriterPassword);
        paste(t.at<QLineEdit>(ScreenId::UserOptions, "txtNewPassword"), kNewPassword);
        paste(t.at<QLineEdit>(ScreenId::UserOptions, "txtRetypePassword"), kNewPassword);
    },
    [](DiskFaults& t) { t.click(ScreenId::UserOptions, "cmdApply"); },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.at<QPushButton>(ScreenId::UserOptions, "cmdApply")->isEnabled());
        EXPECT_EQ(app::shared().SelectedOperation, app::UserOperation::ChangePassword);
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword")->text(), kWriterPassword);
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::UserOptions, "txtNewPassword")->text(), kNewPassword);
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::UserOptions, "txtRetypePassword")->text(), kNewPassword);
    },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.shown(QStringLiteral("Password Changed"))) << t.allMessages().toStdString();
        EXPECT_FALSE(t.at<QPushButton>(ScreenId::UserOptions, "cmdApply")->isEnabled());
    },
    [](DiskFaults& t) { return t.shown(QStringLiteral("Password Changed")); },
};

const Operation kDeleteUser{
    "delete a user with 1,000 entries",
    [](DiskFaults& t) {
        openUserOptions(t);
        selectListed(t, kVictim);
        t.click(ScreenId::UserOptions, "cmdDeleteUser");
        paste(t.at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword"), kVictimPassword);
    },
    [](DiskFaults& t) { t.click(ScreenId::UserOptions, "cmdApply"); },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.at<QPushButton>(ScreenId::UserOptions, "cmdApply")->isEnabled());
        EXPECT_EQ(app::shared().SelectedOperation, app::UserOperation::Delete);
        EXPECT_EQ(t.at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword")->text(), kVictimPassword);
        EXPECT_TRUE(t.listedUsers().contains(kVictim));
        EXPECT_FALSE(t.shown(QStringLiteral("User and entries deleted")));
    },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.shown(QStringLiteral("User and entries deleted"))) << t.allMessages().toStdString();
        EXPECT_FALSE(t.listedUsers().contains(kVictim));
    },
    [](DiskFaults& t) { return t.shown(QStringLiteral("User and entries deleted")); },
};

// Signed in as the user of a journal to convert, through the key when it has
// one, on the entry screen; the password box answered, the recovery key
// closed at once and counted.
int recoveryKeysShown = 0;

void openJournalOf(DiskFaults& t, const QString& user)
{
    entries::encryptionWrapLimits() = crypto::PasswordLimits::minimum();
    app::KeyServices& keys = app::keyServices();
    keys.passwordPrompt = [](const app::PasswordRequest&) { return std::optional<QString>(kJournalPassword); };
    keys.recoveryKeyDialog = [](const app::Message&) {
        ++recoveryKeysShown;
        return app::RecoveryKeyChoice::Close;
    };
    recoveryKeysShown = 0;
    app::SharedValues& shared = app::shared();
    const std::optional<QString> wrap = store::passwordWrapOf(*shared.SharedDatabase, user);
    shared.signIn(user, wrap ? crypto::unwrapWithPassword(*wrap, ansi::toLower(user), kJournalPassword) : std::nullopt);
    openEntryScreenAt(t, kToday);
}

// The first entry of the user as stored: sealed or scrambled.
bool storedSealed(DiskFaults& t, const QString& user)
{
    return crypto::looksSealed(t.storedEntryField("Subject", user, kToday).toString());
}

const Operation kEncryptJournal{
    "encrypt a journal",
    [](DiskFaults& t) { openJournalOf(t, kKeeper); },
    [](DiskFaults& t) { t.at<QAction>(ScreenId::Entry, "mnuEncrypt")->trigger(); },
    [](DiskFaults& t) {
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Search Mode]"));
        EXPECT_FALSE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(t.at<QAction>(ScreenId::Entry, "mnuEncrypt")->isVisible());
        EXPECT_EQ(recoveryKeysShown, 0);
        EXPECT_FALSE(storedSealed(t, kKeeper));
    },
    [](DiskFaults& t) {
        EXPECT_EQ(recoveryKeysShown, 1) << t.allMessages().toStdString();
        EXPECT_TRUE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(t.at<QAction>(ScreenId::Entry, "mnuStopEncrypting")->isVisible());
        EXPECT_TRUE(storedSealed(t, kKeeper));
    },
    [](DiskFaults&) { return recoveryKeysShown > 0; },
    encryptionFile,
    true,
};

const Operation kStopEncrypting{
    "turn an encrypted journal back",
    [](DiskFaults& t) { openJournalOf(t, kSealer); },
    [](DiskFaults& t) { t.at<QAction>(ScreenId::Entry, "mnuStopEncrypting")->trigger(); },
    [](DiskFaults& t) {
        EXPECT_EQ(title(t), QStringLiteral("Entry Database [Search Mode]"));
        EXPECT_TRUE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(t.at<QAction>(ScreenId::Entry, "mnuStopEncrypting")->isVisible());
        EXPECT_FALSE(t.shown(QStringLiteral("Your journal is no longer encrypted.")));
        EXPECT_TRUE(storedSealed(t, kSealer));
    },
    [](DiskFaults& t) {
        EXPECT_TRUE(t.shown(QStringLiteral("Your journal is no longer encrypted."))) << t.allMessages().toStdString();
        EXPECT_FALSE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(t.at<QAction>(ScreenId::Entry, "mnuEncrypt")->isVisible());
        EXPECT_EQ(t.storedEntryField("Subject", kSealer, kToday).toString(), scrambled(QStringLiteral("Day 0 of Sealer")));
    },
    [](DiskFaults& t) { return t.shown(QStringLiteral("Your journal is no longer encrypted.")); },
    encryptionFile,
    true,
};

const Operation* const kOperations[] = {&kAddEntry,       &kEditEntry,   &kDeleteEntry,    &kAddUser,
                                        &kChangePassword, &kDeleteUser,  &kEncryptJournal, &kStopEncrypting};

} // namespace

class InjectedFaults : public DiskFaults, public ::testing::WithParamInterface<int> {};
class PowerCuts : public DiskFaults, public ::testing::WithParamInterface<int> {};

TEST_P(InjectedFaults, EveryCallOfThePressFailsInTurn)
{
    runFaultSweep(*kOperations[GetParam()]);
}

TEST_P(PowerCuts, ThePowerGoesAtEverySyncPoint)
{
    runPowerCuts(*kOperations[GetParam()]);
}

namespace {
std::string operationName(const ::testing::TestParamInfo<int>& info)
{
    std::string s = kOperations[info.param]->name;
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
    return out;
}
} // namespace

// Every operation in turn on one file, the power cut at every sync point of
// the whole run: each change reported done before the cut is there, the one
// under way is whole or absent.
TEST_F(DiskFaults, PowerCutsInARunOfEveryOperation)
{
    // The password change comes last: the others sign in with the old one.
    const std::vector<const Operation*> chain{&kAddEntry, &kEditEntry, &kDeleteEntry, &kAddUser, &kDeleteUser, &kChangePassword};
    std::vector<QString> states;
    fv::arm();
    ASSERT_EQ(runChain(chain, &states), int(chain.size()));
    fv::disarm();
    const int syncPoints = fv::counts().syncPoints;
    ASSERT_EQ(states.size(), chain.size() + 1);
    for (int n = 1; n <= syncPoints; ++n) {
        for (const fv::Loss& loss : losses()) {
            SCOPED_TRACE(::testing::Message() << "power cut at sync point " << n << " of " << syncPoints << ", "
                                              << describe(loss));
            fv::powerCutAt(n, loss);
            fv::arm();
            const int done = runChain(chain, nullptr);
            fv::disarm();
            ASSERT_TRUE(fv::poweredOff());
            ++powerCutsRun;
            closeEverything();
            fv::reboot();
            expectOpensWhole();
            const QString now = contents();
            EXPECT_TRUE(now == states[size_t(done)] || now == states[size_t(done) + 1])
                << done << " operations were reported done; the file holds "
                << (std::find(states.begin(), states.end(), now) - states.begin()) << " of them (" << states.size()
                << " means none of the states)";
            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, InjectedFaults, ::testing::Range(0, int(std::size(kOperations))), operationName);
INSTANTIATE_TEST_SUITE_P(Operations, PowerCuts, ::testing::Range(0, int(std::size(kOperations))), operationName);
