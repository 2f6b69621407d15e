// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary database files for tests; see temp_database.h.
#include "temp_database.h"

#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#if SCRIVLO_TESTS_POSIX
#include "pg_server.h"
#endif
#include "store/database.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace testing_support {

// A set, non-empty SCRIVLO_SCHEMA overrides the schema file built into the tests.
QString schemaPath()
{
    // A test run again as another user is given a copy it can read.
    const QString given = qEnvironmentVariable("SCRIVLO_SCHEMA");
    return given.isEmpty() ? QStringLiteral(SCRIVLO_SCHEMA_FILE) : given;
}

QString schemaText()
{
    QFile f(schemaPath());
    // An unreadable schema throws rather than giving empty text.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the schema file");
    return QString::fromUtf8(f.readAll());
}

TempDatabase::TempDatabase(const QString& fileName)
{
    // The folder, and the database in it, is removed with this object.
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    path_ = dir_.filePath(fileName);
    store::createDatabase(path_, schemaText());
}

std::shared_ptr<store::Database> TempDatabase::open() const
{
    return store::Database::open(path_);
}

void TestJournal::addUser(const QString& name, const QString& password) const
{
    clsMD5 md5;
    // The row goes through the store's own recordset, on a connection opened for this call alone.
    auto db = open();
    auto rs = db->openRecordset(QStringLiteral("Users"));
    rs->addNew();
    rs->setField(QStringLiteral("Username"), name);
    rs->setField(QStringLiteral("Password"), md5.DigestStrToHexStr(password));
    rs->update();
}

void TestJournal::addEntry(const QString& user, const QDate& date, const QString& subject, const QString& body) const
{
    // Subject and body are scrambled with this one key; date and user name are stored as given.
    const QString key = QStringLiteral("OvlnaRvvpt");
    auto db = open();
    auto rs = db->openRecordset(QStringLiteral("Entry"));
    rs->addNew();
    rs->setField(QStringLiteral("Date"), date);
    rs->setField(QStringLiteral("Username"), user);
    rs->setField(QStringLiteral("Subject"), ScrambleText(subject, key));
    rs->setField(QStringLiteral("Entry"), ScrambleText(body, key));
    rs->update();
}

namespace {

struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path)
    {
        // Opening without the create flag makes a missing file throw instead of making an empty
        // database; the busy timeout waits up to 3 s for a lock another connection holds.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the test database");
        sqlite3_busy_timeout(db, 3000);
        // The program empties its rollback journal after a save and, on
        // Windows, keeps it open (TRUNCATE); a connection that deleted the
        // journal instead fails there, as a file another handle holds open
        // cannot be deleted ("disk I/O error"). A file in write-ahead-log
        // mode is left in it: the tests look at what another tool left.
        sqlite3_stmt* mode = nullptr;
        bool wal = false;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK && sqlite3_step(mode) == SQLITE_ROW)
            wal = sqlite3_strnicmp(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal", 4) == 0;
        sqlite3_finalize(mode);
        if (!wal)
            sqlite3_exec(db, "PRAGMA journal_mode = TRUNCATE", nullptr, nullptr, nullptr);
        // The same letter-case rule as the program, so that the schema's
        // collation is known; simple ASCII folding is enough for checks.
        sqlite3_create_collation(db, "ANSI_NOCASE", SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* a, int n2, const void* b) {
                                     // The shorter length is compared case-insensitively, then
                                     // length breaks a tie: "abc" against "ABCD" is equal over
                                     // three bytes, and 3 - 4 = -1 puts the shorter first.
                                     const int r = sqlite3_strnicmp(static_cast<const char*>(a),
                                                                    static_cast<const char*>(b), std::min(n1, n2));
                                     return r != 0 ? r : (n1 - n2);
                                 });
    }
    // close_v2 lets the handle go once any statement still open is finalized.
    ~Raw() { sqlite3_close_v2(db); }
};

void bindAll(sqlite3_stmt* st, const std::vector<QVariant>& params)
{
    // Parameters are bound from 1 in order: null as NULL, Int and LongLong as integers, anything
    // else (dates and doubles included) as its string form in UTF-8.
    for (size_t i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        if (v.isNull())
            sqlite3_bind_null(st, int(i) + 1);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(st, int(i) + 1, v.toLongLong());
        else {
            const QByteArray u = v.toString().toUtf8();
            // SQLITE_TRANSIENT has SQLite take its own copy, as u ends with this iteration.
            sqlite3_bind_text64(st, int(i) + 1, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

} // namespace

void TempDatabase::exec(const QString& sql) const
{
    // Each call opens and closes its own connection, so nothing stays open between the test's
    // reads and the program's.
    Raw raw(path_);
    char* err = nullptr;
    if (sqlite3_exec(raw.db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // SQLite's message, or "?" if none; it is freed before the throw.
        const std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("test SQL failed: " + msg);
    }
}

std::vector<QVariant> TempDatabase::column(const QString& sql, const std::vector<QVariant>& params) const
{
    Raw raw(path_);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw.db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("test SQL failed: ") + sqlite3_errmsg(raw.db));
    bindAll(st, params);
    std::vector<QVariant> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Only the first column is read; REAL and BLOB values fall to the default and come back as
        // text.
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_NULL: out.emplace_back(); break;
        case SQLITE_INTEGER: out.emplace_back(qlonglong(sqlite3_column_int64(st, 0))); break;
        default:
            out.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                               sqlite3_column_bytes(st, 0)));
        }
    }
    sqlite3_finalize(st);
    return out;
}

QVariant TestJournal::scalar(const QString& sql, const std::vector<QVariant>& params) const
{
    auto c = column(sql, params);
    // No rows gives a null QVariant.
    return c.empty() ? QVariant() : c.front();
}

qlonglong TestJournal::count(const QString& table) const
{
    // The name is put in double quotes, so a name with spaces or a keyword still works; an empty
    // table gives 0.
    return scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toLongLong();
}

std::unique_ptr<TestJournal> TestJournal::make(EngineKind kind)
{
#if SCRIVLO_TESTS_POSIX
    // Server journals exist only in POSIX builds; elsewhere asking for one throws, and any other
    // kind gets a file.
    if (kind == EngineKind::Server)
        return std::make_unique<TempServerDatabase>();
#else
    if (kind == EngineKind::Server)
        throw std::logic_error("this build's tests have no server of their own");
#endif
    return std::make_unique<TempDatabase>();
}

} // namespace testing_support
