// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of scrivlo-admin; see admin_commands.h.
//
// A copy reads the whole source first (users, then entries, then the
// journal keys when the source has their table, each in its table's order),
// refuses a source that breaks the rules of names and dates before it
// touches the target, and a target that has no table for the source's
// journal keys before it writes anything, writes every row in one
// transaction on the target, reads every row back and compares it with the
// source inside that transaction, and commits only when all agree. A target file that the copy
// made itself is removed again when anything fails; it is made private from
// its first byte (owner only, or its group too in a set-group-ID folder).
//
// A backup goes into a new private file beside DEST, is opened again and
// checked, and only then takes the name DEST, which must be free.
#include "admin/admin_commands.h"

#include "crypto/ansi_codepage.h"
#include "platform/files.h"
#include "store/database.h"
#include "store/engine_kind.h"
#include "store/journal_keys.h"
#include "store/private_file.h"
#include "store/postgres/server_address.h"
#include "store/recordset.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <optional>
#include <utility>
#include <unistd.h>

namespace admin {

namespace {

using store::Database;
using store::EngineKind;
using store::engineKindOf;
using store::StoreError;

void say(std::FILE* f, const QString& text)
{
    std::fputs(text.toUtf8().constData(), f);
    std::fputc('\n', f);
}

struct Table {
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
};

// Every row of a table, in the table's order.
Table readAll(Database& db, const QString& table)
{
    Table t;
    auto rs = db.openRecordset(QStringLiteral("SELECT * FROM ") + table);
    t.columns = rs->fieldNames();
    for (; !rs->eof(); rs->moveNext()) {
        std::vector<QVariant> row;
        row.reserve(size_t(t.columns.size()));
        for (int i = 0; i < t.columns.size(); ++i)
            row.push_back(rs->field(i));
        t.rows.push_back(std::move(row));
    }
    return t;
}

// The place of a field among the table's columns (any letter case), or -1.
int findColumn(const Table& t, const QString& name)
{
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The place of a field that the table has: opening the database checked
// that Users and Entry hold the fields the rules read, and readKeys that the
// journal keys do.
size_t columnOf(const Table& t, const char* name)
{
    const int at = findColumn(t, QLatin1String(name));
    Q_ASSERT_X(at >= 0, "columnOf", name);
    return size_t(at);
}

QString quotedName(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("(no name)") : u'"' + v.toString() + u'"';
}

// The quoted names of a table's rows (its Username), gathered by the name
// folded as the program compares names; rows without a name are left out.
QMap<QString, QStringList> byFoldedName(const Table& t)
{
    const size_t name = columnOf(t, "Username");
    QMap<QString, QStringList> byName;
    for (const auto& row : t.rows)
        if (!row[name].isNull())
            byName[ansi::toLower(row[name].toString())] << quotedName(row[name]);
    return byName;
}

// What breaks the one-user-per-name, one-entry-per-user-and-date and
// one-journal-key-per-user rules (names compared without regard to letter
// case), one line each.
QStringList ruleBreaches(const Table& users, const Table& entries, const std::optional<Table>& keys)
{
    QStringList out;
    for (const QStringList& same : byFoldedName(users))
        if (same.size() > 1)
            out << QStringLiteral("users whose names differ only in letter case: %1").arg(same.join(QStringLiteral(", ")));
    if (keys)
        for (const QStringList& same : byFoldedName(*keys))
            if (same.size() > 1)
                out << QStringLiteral("more than one journal key for one user: %1").arg(same.join(QStringLiteral(", ")));
    const size_t owner = columnOf(entries, "Username");
    const size_t date = columnOf(entries, "Date");
    QMap<QPair<QString, QString>, QStringList> byDay;
    for (const auto& row : entries.rows) {
        if (row[owner].isNull() || row[date].isNull())
            continue;
        const QVariant& d = row[date];
        const QString day = d.typeId() == QMetaType::QDateTime ? store::storedDateText(d.toDateTime()) : d.toString();
        byDay[{ansi::toLower(row[owner].toString()), day}] << quotedName(row[owner]);
    }
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        if (it->size() > 1)
            out << QStringLiteral("two entries of one user on one date: %1 on %2")
                       .arg(it->join(QStringLiteral(" and ")), it.key().second);
    return out;
}

// The journal keys, when the database has their table. Throws StoreError
// when a table of that name lacks the fields that the rules read.
std::optional<Table> readKeys(Database& db)
{
    if (!store::hasJournalKeys(db))
        return std::nullopt;
    Table keys = readAll(db, store::kJournalKeysTable);
    for (const QLatin1String field : {store::kJournalKeysUsername, store::kJournalKeysPasswordKey,
                                      store::kJournalKeysRecoveryKey})
        if (findColumn(keys, field) < 0)
            throw StoreError(store::ErrorKind::MissingTable,
                             QStringLiteral("The table \"%1\" has no field \"%2\", so it was not made by Scrivlo.")
                                 .arg(store::kJournalKeysTable, field));
    return keys;
}

qsizetype rowsOf(const std::optional<Table>& t)
{
    return t ? qsizetype(t->rows.size()) : 0;
}

// What breaks the rules of encrypted users, one line each: every journal key
// names a user, holds both wrapped keys, and belongs to a user whose
// password field holds the marker; every user whose field holds the marker
// has a journal key. Without the table, only a marked user is a fault.
QStringList keyBreaches(const Table& users, const std::optional<Table>& keys)
{
    QStringList out;
    const size_t name = columnOf(users, "Username");
    const size_t password = columnOf(users, "Password");
    const QMap<QString, QStringList> keyOwners = keys ? byFoldedName(*keys) : QMap<QString, QStringList>();
    QSet<QString> userNames;
    for (const auto& row : users.rows) {
        const QString folded = ansi::toLower(row[name].toString());
        if (!row[name].isNull())
            userNames.insert(folded);
        const bool marked = !row[password].isNull() && row[password].toString() == store::kEncryptedPasswordMarker;
        const bool hasKey = keyOwners.contains(folded);
        if (marked && !keys)
            out << QStringLiteral("the user %1 is marked as encrypted, but the database has no table %2 (run "
                                  "\"scrivlo-admin upgrade\")")
                       .arg(quotedName(row[name]), store::kJournalKeysTable);
        else if (marked && !hasKey)
            out << QStringLiteral("the user %1 is marked as encrypted but has no journal key").arg(quotedName(row[name]));
        else if (!marked && hasKey)
            out << QStringLiteral("the user %1 has a journal key but is not marked as encrypted (its password field "
                                  "holds no marker)")
                       .arg(quotedName(row[name]));
    }
    if (!keys)
        return out;
    const size_t owner = columnOf(*keys, "Username");
    for (const auto& row : keys->rows) {
        if (row[owner].isNull() || !userNames.contains(ansi::toLower(row[owner].toString())))
            out << QStringLiteral("a journal key of no user: %1").arg(quotedName(row[owner]));
        for (const QLatin1String field : {store::kJournalKeysPasswordKey, store::kJournalKeysRecoveryKey}) {
            const QVariant& text = row[columnOf(*keys, field.data())];
            if (text.isNull() || text.toString().isEmpty())
                out << QStringLiteral("the journal key of %1 has an empty %2").arg(quotedName(row[owner]), field);
        }
    }
    return out;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();  // every character, code 0 included
    return a == b;
}

class Progress {
public:
    Progress(std::FILE* f, qint64 total) : f_(f), total_(total), shown_(isatty(fileno(f)) && total >= 1000) {}
    void step(qint64 done)
    {
        if (!shown_)
            return;
        const int percent = int(done * 100 / total_);
        if (percent == last_)
            return;
        last_ = percent;
        const int bar = percent * 30 / 100;
        std::fprintf(f_, "\r[%s%s] %3d%%  %lld of %lld rows", std::string(size_t(bar), '#').c_str(),
                     std::string(size_t(30 - bar), ' ').c_str(), percent, static_cast<long long>(done),
                     static_cast<long long>(total_));
        std::fflush(f_);
    }
    void end()
    {
        if (shown_ && last_ >= 0)
            std::fputc('\n', f_);
    }

private:
    std::FILE* f_;
    qint64 total_;
    bool shown_;
    int last_ = -1;
};

// The rows in chunks, so that the progress bar moves as they go.
void writeAll(Database& db, const QString& table, const Table& t, Progress& progress, qint64& done)
{
    constexpr size_t kChunk = 2000;
    for (size_t at = 0; at < t.rows.size(); at += kChunk) {
        const auto end = t.rows.begin() + qsizetype(std::min(t.rows.size(), at + kChunk));
        const std::vector<std::vector<QVariant>> part(t.rows.begin() + qsizetype(at), end);
        db.appendRows(table, t.columns, part);
        done += qint64(part.size());
        progress.step(done);
    }
}

// Reads the target's rows back and compares them with the source's, row by
// row and field by field; the first difference, or empty text.
QString differences(Database& db, const QString& table, const Table& source)
{
    const Table copied = readAll(db, table);
    if (copied.rows.size() != source.rows.size())
        return QStringLiteral("the table %1 has %2 rows instead of %3")
            .arg(table)
            .arg(copied.rows.size())
            .arg(source.rows.size());
    for (size_t r = 0; r < source.rows.size(); ++r)
        for (int c = 0; c < source.columns.size(); ++c) {
            const int at = findColumn(copied, source.columns[c]);
            if (at < 0 || !sameValue(copied.rows[r][size_t(at)], source.rows[r][size_t(c)]))
                return QStringLiteral("row %1 of %2 differs in the field %3").arg(r + 1).arg(table, source.columns[c]);
        }
    return {};
}

qint64 rowCount(Database& db, const QString& table)
{
    return db.openRecordset(table)->recordCount();
}

// The target, ready and empty: a new file made from the schema, a server
// database given the tables if it has none, or an existing empty journal.
// A target without the table of journal keys is refused when the source has
// keys (withKeys), before anything is written to it.
std::shared_ptr<Database> prepareTarget(const QString& target, bool withKeys, bool& madeFile)
{
    madeFile = false;
    std::shared_ptr<Database> db;
    if (engineKindOf(target) == EngineKind::Server) {
        try {
            db = Database::connect(target);
        } catch (const StoreError& e) {
            if (e.kind() != store::ErrorKind::MissingTable)
                throw;
            store::createServerDatabase(target);
            db = Database::connect(target);
        }
    } else if (store::existingDatabaseName(target).isEmpty()) {
        store::createDatabase(target, QString::fromUtf8(kSchemaSql));
        madeFile = true;
        db = Database::open(target);
    } else {
        db = Database::open(target);
    }
    const qint64 users = rowCount(*db, QStringLiteral("Users"));
    const qint64 entries = rowCount(*db, QStringLiteral("Entry"));
    if (users + entries > 0)
        throw StoreError(store::ErrorKind::Usage,
                         QStringLiteral("The target already holds %1 users and %2 entries; a journal is only copied into an "
                                        "empty one.")
                             .arg(users)
                             .arg(entries));
    const bool targetHasKeys = store::hasJournalKeys(*db);
    const qint64 keys = targetHasKeys ? rowCount(*db, store::kJournalKeysTable) : 0;
    if (keys > 0)
        throw StoreError(store::ErrorKind::Usage,
                         QStringLiteral("The target already holds %1 journal keys; a journal is only copied into an "
                                        "empty one.")
                             .arg(keys));
    if (withKeys && !targetHasKeys)
        throw StoreError(store::ErrorKind::MissingTable,
                         QStringLiteral("The target has no table %1 for the journal keys of the source's encrypted "
                                        "users; \"scrivlo-admin upgrade\" adds it.")
                             .arg(store::kJournalKeysTable));
    return db;
}

// A whole journal as read from its source: the journal keys only when the
// source has their table.
struct Journal {
    Table users;
    Table entries;
    std::optional<Table> keys;

    static Journal readFrom(Database& db)
    {
        return {readAll(db, QStringLiteral("Users")), readAll(db, QStringLiteral("Entry")), readKeys(db)};
    }
    QStringList breaches() const { return ruleBreaches(users, entries, keys); }
    bool hasKeys() const { return rowsOf(keys) > 0; }
};

// Writes every row in one transaction, reads them back and compares them
// with the source's, and commits only when all agree. Throws StoreError.
void writeJournal(Database& to, const Journal& j, std::FILE* err)
{
    Progress progress(err, qint64(j.users.rows.size() + j.entries.rows.size()) + rowsOf(j.keys));
    try {
        store::Transaction t(to);
        qint64 done = 0;
        writeAll(to, QStringLiteral("Users"), j.users, progress, done);
        writeAll(to, QStringLiteral("Entry"), j.entries, progress, done);
        if (j.hasKeys())
            writeAll(to, store::kJournalKeysTable, *j.keys, progress, done);
        progress.end();
        QString wrong = differences(to, QStringLiteral("Users"), j.users);
        if (wrong.isEmpty())
            wrong = differences(to, QStringLiteral("Entry"), j.entries);
        if (wrong.isEmpty() && j.hasKeys())
            wrong = differences(to, store::kJournalKeysTable, *j.keys);
        if (!wrong.isEmpty())
            throw StoreError(store::ErrorKind::Io, QStringLiteral("The copy did not read back as written: %1.").arg(wrong));
        t.commit();
    } catch (...) {
        progress.end();
        throw;
    }
}

struct Counts {
    qint64 users = 0;
    qint64 entries = 0;
    qint64 keys = 0;  // journal keys; 0 also without their table

    // "5 users and 101 entries", or "5 users, 101 entries and 2 journal keys".
    QString text() const
    {
        if (keys == 0)
            return QStringLiteral("%1 users and %2 entries").arg(users).arg(entries);
        return QStringLiteral("%1 users, %2 entries and %3 journal keys").arg(users).arg(entries).arg(keys);
    }
    bool operator==(const Counts&) const = default;
};

Counts countsOf(const Journal& j)
{
    return {qint64(j.users.rows.size()), qint64(j.entries.rows.size()), rowsOf(j.keys)};
}

// The backup of a server: the rows through the same path as a copy, into the
// private file, whose tables are made from the schema first.
Counts backUpServer(Database& from, const QString& file, std::FILE* err)
{
    const Journal journal = Journal::readFrom(from);
    const QStringList breaches = journal.breaches();
    if (!breaches.isEmpty())
        throw StoreError(store::ErrorKind::Usage, QStringLiteral("The source holds %1; a file cannot hold such a journal.")
                                                      .arg(breaches.join(QStringLiteral("; "))));
    store::writeSchemaInto(file, QString::fromUtf8(kSchemaSql));
    auto to = Database::open(file);
    writeJournal(*to, journal, err);
    return countsOf(journal);
}

// Opens the finished backup as a journal of its own and checks it: SQLite's
// full integrity check, and the counts that the source had. Throws StoreError.
void checkBackup(const QString& file, const Counts& expected)
{
    auto db = Database::open(file);
    const QString integrity = db->integrityCheck();
    if (integrity != QLatin1String("ok"))
        throw StoreError(store::ErrorKind::Damaged,
                         QStringLiteral("The backup did not pass its integrity check: %1.").arg(integrity));
    const Counts read{rowCount(*db, QStringLiteral("Users")), rowCount(*db, QStringLiteral("Entry")),
                      store::hasJournalKeys(*db) ? rowCount(*db, store::kJournalKeysTable) : 0};
    if (read != expected)
        throw StoreError(store::ErrorKind::Damaged,
                         QStringLiteral("The backup holds %1, the source %2.").arg(read.text(), expected.text()));
    db->close();
}

// On leaving its scope, removes the empty journal beside a database file
// that this command made (once `*made` is true; always without it), so that
// a copy or a backup leaves only the file it was asked for. Declared before
// any connection to that file, so that every connection is closed by then.
class EmptyJournalRemoval {
public:
    explicit EmptyJournalRemoval(QString file, const bool* made = nullptr) : file_(std::move(file)), made_(made) {}
    ~EmptyJournalRemoval()
    {
        if (!made_ || *made_)
            store::removeEmptyJournal(file_);
    }
    EmptyJournalRemoval(const EmptyJournalRemoval&) = delete;
    EmptyJournalRemoval& operator=(const EmptyJournalRemoval&) = delete;

private:
    QString file_;
    const bool* made_;
};

// A reason as a sentence: "Permission denied" ends with a full stop.
QString sentence(const QString& reason)
{
    return reason.endsWith(u'.') ? reason : reason + u'.';
}


} // namespace

int init(const QString& uri, std::FILE* out, std::FILE* err)
{
    if (engineKindOf(uri) != EngineKind::Server) {
        // A connection string that libpq cannot read may hold a password
        // where libpq could not find it: it is not repeated.
        const bool mayHoldPassword = uri.contains(u'=') && !store::serverAddressProblem(uri).isEmpty();
        say(err, QStringLiteral("scrivlo-admin init: %1 is not a postgresql:// URI; a file journal is made by "
                                "\"scrivlo-admin copy\" or comes with the program.")
                     .arg(mayHoldPassword ? QStringLiteral("the address") : u'"' + uri + u'"'));
        return 2;
    }
    try {
        store::createServerDatabase(uri);
        auto db = Database::connect(uri);
        say(out, QStringLiteral("Made the Scrivlo tables, indexes and letter-case function in %1.").arg(db->path()));
        return 0;
    } catch (const StoreError& e) {
        say(err, QStringLiteral("scrivlo-admin init: %1").arg(e.message()));
        return 1;
    }
}

int check(const QString& source, std::FILE* out, std::FILE* err)
{
    try {
        auto db = Database::openSource(source);
        const QString integrity = db->integrityCheck();
        const Journal journal = Journal::readFrom(*db);
        const QStringList breaches = journal.breaches() + keyBreaches(journal.users, journal.keys);
        say(out, QStringLiteral("%1").arg(db->path()));
        say(out, QStringLiteral("  integrity: %1").arg(integrity));
        say(out, QStringLiteral("  users:     %1").arg(journal.users.rows.size()));
        say(out, QStringLiteral("  entries:   %1").arg(journal.entries.rows.size()));
        if (journal.keys)
            say(out, QStringLiteral("  keys:      %1").arg(journal.keys->rows.size()));
        for (const QString& b : breaches)
            say(out, QStringLiteral("  problem:   %1").arg(b));
        if (integrity != QLatin1String("ok") || !breaches.isEmpty()) {
            say(err, QStringLiteral("scrivlo-admin check: the journal has problems (listed above)."));
            return 1;
        }
        return 0;
    } catch (const StoreError& e) {
        say(err, QStringLiteral("scrivlo-admin check: %1").arg(e.message()));
        return 1;
    }
}

int copy(const QString& source, const QString& target, std::FILE* out, std::FILE* err)
{
    if (source == target) {
        say(err, QStringLiteral("scrivlo-admin copy: the source and the target are the same."));
        return 2;
    }
    Journal journal;
    QString shownSource;
    try {
        auto from = Database::openSource(source);
        shownSource = from->path();
        journal = Journal::readFrom(*from);
    } catch (const StoreError& e) {
        say(err, QStringLiteral("scrivlo-admin copy: the source cannot be read: %1").arg(e.message()));
        return 1;
    }
    const QStringList breaches = journal.breaches();
    if (!breaches.isEmpty()) {
        for (const QString& b : breaches)
            say(err, QStringLiteral("scrivlo-admin copy: the source holds %1").arg(b));
        say(err, QStringLiteral("scrivlo-admin copy: nothing was copied; the target cannot hold such a journal."));
        return 1;
    }

    bool madeFile = false;
    const EmptyJournalRemoval tidy(target, &madeFile);
    QElapsedTimer clock;
    clock.start();
    try {
        auto to = prepareTarget(target, journal.hasKeys(), madeFile);
        writeJournal(*to, journal, err);
        const double seconds = std::max(clock.nsecsElapsed() / 1e9, 1e-6);
        const Counts copied = countsOf(journal);
        const qint64 rows = copied.users + copied.entries + copied.keys;
        say(out, QStringLiteral("Copied %1 from %2 to %3 in %4 s (%5 rows per second); every row was read back and "
                                "matches.")
                     .arg(copied.text(), shownSource, to->path())
                     .arg(seconds, 0, 'f', 2)
                     .arg(qint64(double(rows) / seconds)));
        return 0;
    } catch (const StoreError& e) {
        if (madeFile)
            QFile::remove(target);
        say(err, QStringLiteral("scrivlo-admin copy: %1 Nothing was copied.").arg(e.message()));
        return 1;
    }
}

int backup(const QString& source, const QString& dest, std::FILE* out, std::FILE* err)
{
    if (engineKindOf(dest) == EngineKind::Server) {
        say(err, QStringLiteral("scrivlo-admin backup: a backup is written to a file, and \"%1\" is a server address; "
                                "\"scrivlo-admin copy\" copies a journal to a server.")
                     .arg(dest));
        return 2;
    }
    if (source == dest) {
        say(err, QStringLiteral("scrivlo-admin backup: the source and the backup are the same."));
        return 2;
    }
    // A backup never replaces a file: not an older backup, and not the
    // journal itself when the two names are given the wrong way round.
    const QString existing = store::existingDatabaseName(dest);
    if (!existing.isEmpty()) {
        say(err, QStringLiteral("scrivlo-admin backup: a file named \"%1\" is already there, and a backup never "
                                "replaces a file. Nothing was written.")
                     .arg(existing));
        return 1;
    }
    const QString folder = QFileInfo(dest).absolutePath();
    store::NewPrivateFile file(dest, store::FileSharing::FolderGroup);
    if (!file.open()) {
        say(err, QStringLiteral("scrivlo-admin backup: the backup cannot be written in the folder \"%1\": %2 Nothing "
                                "was written.")
                     .arg(folder, sentence(file.errorString())));
        return 1;
    }
    const EmptyJournalRemoval tidy(file.temporaryPath());
    QString shownSource;
    Counts counts;
    try {
        const bool fromServer = engineKindOf(source) == EngineKind::Server;
        auto from = fromServer ? Database::connect(source) : Database::openToRead(source);
        shownSource = from->path();
        if (fromServer) {
            counts = backUpServer(*from, file.temporaryPath(), err);
        } else {
            QStringList tables{QStringLiteral("Users"), QStringLiteral("Entry")};
            if (store::hasJournalKeys(*from))
                tables << store::kJournalKeysTable;
            const std::vector<qint64> n = from->backupTo(file.temporaryPath(), tables);
            counts = {n.at(0), n.at(1), n.size() > 2 ? n.at(2) : 0};
        }
    } catch (const StoreError& e) {
        const QString what = shownSource.isEmpty() ? QStringLiteral("the source cannot be read:")
                                                   : QStringLiteral("the backup failed:");
        say(err, QStringLiteral("scrivlo-admin backup: %1 %2 Nothing was written.").arg(what, e.message()));
        return 1;
    }
    try {
        checkBackup(file.temporaryPath(), counts);
    } catch (const StoreError& e) {
        say(err, QStringLiteral("scrivlo-admin backup: the backup did not read back whole: %1 Nothing was written.")
                     .arg(e.message()));
        return 1;
    }
    if (!file.putInPlace(store::NewPrivateFile::Placing::NoReplace)) {
        say(err, QStringLiteral("scrivlo-admin backup: the backup could not be put in place as \"%1\": %2 Nothing was "
                                "written.")
                     .arg(dest, sentence(file.errorString())));
        return 1;
    }
    say(out, QStringLiteral("Backed up %1 from %2 to %3 (mode %4); the backup was read back, its integrity is ok and its "
                            "counts match.")
                 .arg(counts.text(), shownSource, dest, platform::permissionText(dest)));
    return 0;
}

int upgrade(const QString& source, std::FILE* out, std::FILE* err)
{
    try {
        auto db = Database::openSource(source);
        switch (store::addJournalKeys(*db)) {
        case store::JournalKeysUpgrade::AlreadyThere:
            say(out, QStringLiteral("%1 already holds the table %2 and its index; nothing was changed.")
                         .arg(db->path(), store::kJournalKeysTable));
            break;
        case store::JournalKeysUpgrade::AddedTable:
            say(out, QStringLiteral("Added the table %1 and its index %2 to %3, where encrypted journals keep their keys; "
                                    "users and entries are as they were.")
                         .arg(store::kJournalKeysTable, store::kJournalKeysIndex, db->path()));
            break;
        case store::JournalKeysUpgrade::AddedIndex:
            say(out, QStringLiteral("Added the index %1 to the table %2 of %3; users and entries are as they were.")
                         .arg(store::kJournalKeysIndex, store::kJournalKeysTable, db->path()));
            break;
        }
        return 0;
    } catch (const StoreError& e) {
        say(err, QStringLiteral("scrivlo-admin upgrade: %1 Nothing was changed.").arg(sentence(e.message())));
        return 1;
    }
}

int run(const QStringList& args, std::FILE* out, std::FILE* err)
{
    const QString usage = QStringLiteral(
        "usage: scrivlo-admin init URI\n"
        "       scrivlo-admin copy SOURCE TARGET\n"
        "       scrivlo-admin check SOURCE\n"
        "       scrivlo-admin backup SOURCE DEST\n"
        "       scrivlo-admin upgrade SOURCE\n"
        "SOURCE and TARGET are a journal file or a postgresql:// URI.\n"
        "DEST is a new file, private to its owner.");
    // A password on the command line can be read by every user of the
    // computer while the command runs: such an address is refused before
    // anything is sent, and the message does not repeat it.
    for (qsizetype i = 1; i < args.size(); ++i)
        if (store::serverAddressHoldsPassword(args[i])) {
            say(err, QStringLiteral("scrivlo-admin: the server address %1 holds a password. %2 Nothing was done.")
                         .arg(store::printableServerAddress(args[i]), store::passwordInAddressAdvice()));
            return 2;
        }
    if (args.size() == 2 && args[0] == QLatin1String("init"))
        return init(args[1], out, err);
    if (args.size() == 3 && args[0] == QLatin1String("copy"))
        return copy(args[1], args[2], out, err);
    if (args.size() == 2 && args[0] == QLatin1String("check"))
        return check(args[1], out, err);
    if (args.size() == 3 && args[0] == QLatin1String("backup"))
        return backup(args[1], args[2], out, err);
    if (args.size() == 2 && args[0] == QLatin1String("upgrade"))
        return upgrade(args[1], out, err);
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        say(out, usage);
        return 0;
    }
    say(err, usage);
    return 2;
}

} // namespace admin
