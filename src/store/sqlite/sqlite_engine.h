// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite engine: a database file behind the store's Engine interface.
// Opening and checking a file, rendering parsed statements as SQLite SQL with
// bound parameters, and creating a new file from schema text. Internal to the
// store.
#pragma once

#include "store/engine.h"

#include <memory>

namespace store::detail {

// Opens an existing file (absolute path) for reading and writing and checks
// that it holds the Scrivlo tables, fields and index, that it is not cut
// short, and (toWrite) that it can be written, with the file settings
// applied. Without toWrite nothing is written or locked for writing.
// Throws StoreError as SQLite reports it.
std::shared_ptr<Engine> openSqliteFile(const QString& absolutePath, const QString& shownPath, int busyTimeoutMs,
                                       qint64 fileSize, bool toWrite = true);

// Runs schema text on a new (empty) file.
void createSqliteFile(const QString& absolutePath, const QString& schemaSql);

} // namespace store::detail
