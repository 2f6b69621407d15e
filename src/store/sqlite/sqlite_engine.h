// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite engine: a database file behind the store's Engine interface.
// Checking and opening a file, running the store's statements with bound
// parameters, and making a new file from schema text. Internal to the store.
#pragma once

#include "store/engine.h"

#include <memory>

namespace store::detail {

// Opens an existing file for reading and writing and checks that it is a
// file (not empty, not marked read-only), that it holds the Scrivlo tables,
// fields and index, that it is not cut short, and (toWrite) that it and its
// folder can be written, with the file settings applied. Without toWrite
// nothing is written or locked for writing. Never creates a file. Throws
// StoreError, SQLite's failures in the words of someone opening a file.
std::shared_ptr<Engine> openSqliteFile(const QString& path, int busyTimeoutMs, bool toWrite);

// Runs schema text on a new (empty) file.
void createSqliteFile(const QString& absolutePath, const QString& schemaSql);

// Makes a new database file from schema text, private from its first byte,
// never replacing a file of that name in any letter case (see createDatabase
// in database.h).
void makeSqliteFile(const QString& path, const QString& schemaSql);

} // namespace store::detail
