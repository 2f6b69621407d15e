// SPDX-License-Identifier: GPL-3.0-or-later
// The file's checks before it is opened, the SQLite settings, the folder and
// file-system checks and the check that the file still stands under its
// name; see file_checks.h.
#include "store/sqlite/file_checks.h"

#include "platform/files.h"
#include "store/sqlite/connection.h"
#include "store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store {

namespace {

// statfs f_type values of the network file systems (linux/magic.h).
constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

// The path with links followed, so that the folder and the file system are
// those of the real file (an installed program's database is a link into the
// data folder, and SQLite writes its journal beside the real file).
QString realPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

std::function<long(const QString&)>& fileSystemTypeFunction()
{
    static std::function<long(const QString&)> type = platform::fileSystemType;
    return type;
}

QString networkFileSystemKind(const QString& path)
{
    // f_type is a signed word on some systems: compare its low 32 bits.
    const unsigned long type = static_cast<unsigned long>(fileSystemTypeFunction()(realPath(path))) & 0xFFFFFFFFul;
    if (type == static_cast<unsigned long>(kNfsMagic))
        return QStringLiteral("NFS");
    if (type == static_cast<unsigned long>(kSmbMagic) || type == static_cast<unsigned long>(kCifsMagic) ||
        type == static_cast<unsigned long>(kSmb2Magic))
        return QStringLiteral("SMB/CIFS");
    return {};
}

namespace detail {

void checkFileToOpen(const QString& path, bool toWrite)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError(ErrorKind::NotFound, QStringLiteral("The file does not exist."));
    if (!info.isFile())
        throw StoreError(ErrorKind::NotAFile, QStringLiteral("The path names a folder, not a database file."));
    if (info.size() == 0)
        throw StoreError(ErrorKind::NotADatabase, QStringLiteral("The file is empty, so it is not a Scrivlo database."));
    // A file marked read-only is refused even where the system would let this
    // user write it: the program must be able to store what is typed.
    if (toWrite) {
        if (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
            throw StoreError(ErrorKind::ReadOnly, QStringLiteral("The file is read-only, so nothing could be saved in it."));
        checkFolderWritable(path);
    }
}

StoreError reworded(const StoreError& e)
{
    switch (e.kind()) {
    case ErrorKind::NotADatabase:
        return StoreError(e.kind(), QStringLiteral("The file is not a database."));
    case ErrorKind::Damaged:
        return StoreError(e.kind(), QStringLiteral("The database file is damaged and cannot be read."));
    case ErrorKind::Locked:
        return StoreError(e.kind(), QStringLiteral("The database file is locked by another program, which kept it "
                                                   "longer than Scrivlo waits. Please try again later."));
    case ErrorKind::ReadOnly:
        return StoreError(e.kind(), QStringLiteral("The file is read-only, so nothing could be saved in it."));
    default:
        return e;
    }
}

// The settings that make a save whole or absent after any failure, and
// durable once Scrivlo has reported it done:
//
// - journal_mode = TRUNCATE. Before a save changes the file, SQLite copies
//   the pages it will change into "<file>-journal" beside it, and empties
//   that journal (truncates it to no bytes) once the save is complete; a
//   journal with contents found at the next opening (the program or the
//   machine stopped part-way) is played back, so the save is undone whole.
//   An empty journal means nothing. The file stays one file (nothing needs
//   shared memory, unlike write-ahead logging, which does not work on
//   network file systems).
//   The journal is kept rather than deleted (SQLite's default, DELETE)
//   because the installed database is shared by the members of a group in a
//   folder with the sticky bit: a member may not delete or rename a file
//   that another member owns, so that nobody can remove or replace the
//   shared database. The journal belongs to whoever made it first; every
//   member can write it (SQLite gives it the database file's mode, and the
//   set-group-ID folder its group), but in DELETE mode the next member's
//   save could not delete it, and a journal left by a member whose save
//   was stopped could be played back but never deleted, so that nobody
//   could open the file again.
// - The first reading of the file, which plays back a journal left behind,
//   runs in the exclusive locking mode: there SQLite ends a playback by
//   writing zeros over the journal's header (a journal that starts with a
//   zero is not played back) instead of deleting it, which the journal mode
//   does not yet govern at that moment. The locking mode goes back to
//   normal right after, and the lock is let go at the next reading.
// - synchronous = FULL, SQLite's default. It syncs the journal before the
//   file is changed, the file before the journal is emptied, and the
//   journal again once emptied, so a power cut at any moment before the end
//   leaves a journal that undoes the save whole, and one right after a save
//   that Scrivlo reported done cannot bring the journal's contents back.
//   (EXTRA, needed with DELETE, also syncs the folder after deleting the
//   journal; nothing is deleted in TRUNCATE mode, so it would add nothing.)
//   The power-cut tests show both. When only that last sync fails, the file
//   holds the save although SQLite reports it failed: the layer under the
//   connection (sqlite/journal_vfs.h) then puts the journal back, so that
//   the save is undone and the failure true.
QString applyFileSettings(Connection& c)
{
    auto run = [&c](const char* sql, QString* result) -> int {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW && result)
                *result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))).toLower();
            if (rc == SQLITE_ROW || rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        return rc;
    };
    QString mode;
    int rc = run("PRAGMA locking_mode = EXCLUSIVE", nullptr);
    if (rc == SQLITE_OK)
        rc = run("PRAGMA journal_mode = TRUNCATE", &mode);
    const int normal = run("PRAGMA locking_mode = NORMAL", nullptr);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        // Another program has the file open in write-ahead-log mode and keeps
        // it there: it is used in that mode, which is as safe with FULL.
        rc = run("PRAGMA journal_mode", &mode);
    }
    if (rc == SQLITE_OK)
        rc = normal;
    if (rc == SQLITE_OK)
        rc = run("PRAGMA synchronous = FULL", nullptr);
    if (rc != SQLITE_OK)
        c.fail(rc, QStringLiteral("setting up the journal"));
    return mode;
}

void checkFolderWritable(const QString& filePath)
{
    const QString folder = QFileInfo(realPath(filePath)).absolutePath();
    // A folder marked read-only is refused even for the administrator, as a
    // file marked read-only is.
    if (platform::mayCreateFilesIn(folder))
        return;
    throw StoreError(ErrorKind::ReadOnly,
                     QStringLiteral("You may not create files in the folder \"%1\" that holds the database, so nothing "
                                    "could be saved: while it saves, Scrivlo writes a journal file beside the database.")
                             .arg(QDir::toNativeSeparators(folder)) +
                         QStringLiteral("\r\nAsk the administrator to let you write in that folder (for example, make it "
                                        "writable by a group you belong to), or move the database to a folder you can write."));
}

void rememberIdentity(Connection& c)
{
    c.identity = {};
    const QString path = QFileInfo(c.path).absoluteFilePath();
    const platform::FileLookup found = platform::identityOf(path);
    if (found.result == platform::Lookup::Found)
        c.identity = {true, path, found.id};
}

// One look-up of the name before each statement: a few hundred nanoseconds
// on Linux (one stat()).
void checkStillThere(const Connection& c)
{
    if (!c.identity.known)
        return;
    const platform::FileLookup now = platform::identityOf(c.identity.path);
    if (now.result == platform::Lookup::Unknown)
        return;  // a name that cannot be looked up now is not known to be gone
    if (now.result == platform::Lookup::Found && now.id == c.identity.id)
        return;
    throw StoreError(ErrorKind::NotFound,
                     QStringLiteral("The database file that Scrivlo opened is no longer under its name: it was renamed, "
                                    "moved, deleted or replaced while Scrivlo was running, so Scrivlo neither reads nor "
                                    "saves anything more in it. "
                                    "Put the file back under its name and try again, or close Scrivlo and start it again."));
}

} // namespace detail
} // namespace store
