// SPDX-License-Identifier: GPL-3.0-or-later
// The database file's surroundings and the SQLite settings that keep it whole:
// the checks of a file before it is opened, the journal mode and sync level
// (one place, with the reasons), the folder that must take the journal file,
// whether the file still stands under its name while the program runs, and
// SQLite's open errors in the words of someone opening a file. Internal to
// the SQLite engine; the file system's kind is public (store/file_checks.h).
#pragma once

#include "platform/files.h"
#include "store/file_checks.h"
#include "store/store_error.h"

#include <QByteArray>
#include <QString>

namespace store {

namespace detail {

struct Connection;

// Throws StoreError unless path names a file that may be a database: it
// exists (NotFound), is a file (NotAFile), is not empty (NotADatabase) and,
// toWrite, is not marked read-only and stands in a folder this user may
// create files in (ReadOnly).
void checkFileToOpen(const QString& path, bool toWrite);

// The failure of SQLite's opening of a file in the words of someone opening
// a file; any other error as it is.
StoreError reworded(const StoreError& e);

// Which file the connection opened: the identity of the file that the path
// named at opening time.
struct FileIdentity {
    bool known = false;
    QString path;  // absolute
    platform::FileId id;
};

// Sets the journal mode and sync level on a freshly opened connection. A file
// left in write-ahead-log mode by another tool is taken back to the rollback
// journal, which first moves the log's changes into the file. Returns the
// journal mode in force ("truncate", or "wal" when another program keeps the
// file in that mode and it could not be changed). Throws StoreError.
QString applyFileSettings(Connection& c);

// Throws a ReadOnly StoreError naming the folder when the folder that holds
// the file (after following links) does not let this user create files: the
// rollback journal is made beside the file when it is missing, and a save
// cannot go on without it.
void checkFolderWritable(const QString& filePath);

// Notes which file the connection opened, to compare before later actions.
void rememberIdentity(Connection& c);
// Throws a NotFound StoreError when the path no longer names the file that was
// opened (renamed, moved or deleted while the program runs), so that nothing
// more is read from or written to a file that lost its name.
void checkStillThere(const Connection& c);

} // namespace detail
} // namespace store
