// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL engine: a journal on a database server behind the store's
// Engine interface, through libpq used directly (prepared statements,
// parameters bound, never pasted). Internal to the store.
//
// How the server keeps a journal:
// - Tables "Users" and "Entry" with the file's fields, and an identity column
//   "rowid" that gives every row its number and the table its order, as
//   SQLite's rowid does.
// - scrivlo_fold(text): an immutable SQL function of our own that folds the
//   letter case of every letter of Windows-1252 by translate(), character by
//   character, whatever the server's locale or collation. The unique indexes
//   UsersByName (scrivlo_fold(Username)) and PrimaryKey (scrivlo_fold(Username),
//   Date) keep the one-user-per-name and one-entry-per-user-and-date rules on
//   the server itself.
// - Texts are PostgreSQL text (the database must use UTF8), holding exactly
//   the characters the file holds, with two escapes: code 0, which text
//   cannot hold, is stored as "\0", and "\" itself as "\\". The escape is
//   reversible character by character and leaves letters alone, so names
//   still compare and fold correctly and every other character is stored as
//   itself (readable in psql and pg_dump); see storedText/readText.
// - Dates are timestamp(0), whole seconds.
#pragma once

#include "store/engine.h"

#include <memory>

namespace store::detail {

// Connects to the server named by a libpq connection string (a URI or
// key=value pairs) and checks that its database holds the Scrivlo tables.
// Throws StoreError: Usage (an address that libpq cannot read, or one that
// holds a password: refused before anything is sent), Unreachable (with
// libpq's reason; also a server whose certificate does not prove who it
// is), AccessDenied, MissingTable ("not a Scrivlo database").
std::shared_ptr<Engine> openServer(const QString& uri);

// Creates the Scrivlo tables, indexes and function in an empty database; a
// database that already holds tables is refused. One transaction.
void createServerTables(const QString& uri);

// The text as stored on the server, and back.
QString storedText(const QString& text);
QString readText(const char* utf8, int length);

} // namespace store::detail
