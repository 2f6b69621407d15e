// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of scrivlo-admin. Each writes what it did to out, a clear
// message to err on failure, returns the process's exit code (0 for success)
// and never changes its source.
//
//   init URI             the Scrivlo tables in an empty server database
//   copy SOURCE TARGET   a whole journal, file or server to file or server
//   check SOURCE         integrity, the rules of names and dates, the counts
//   backup SOURCE DEST   a whole journal into a new private file, checked
//   upgrade SOURCE       what a journal made by an earlier version lacks
//
// SOURCE and TARGET are a database file path or a postgresql:// URI; DEST is a
// file path where nothing stands yet.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

namespace admin {

extern const char* const kSchemaSql;

int run(const QStringList& args, std::FILE* out, std::FILE* err);

int init(const QString& uri, std::FILE* out, std::FILE* err);
int copy(const QString& source, const QString& target, std::FILE* out, std::FILE* err);
int check(const QString& source, std::FILE* out, std::FILE* err);
// Adds the table of journal keys and its index to a journal made before
// them, in one transaction, and says what it did; a journal that has them is
// left as it is (exit 0). Users and entries are never touched. A file is
// opened as every command that writes opens it: one that is not a Scrivlo
// database, read-only or locked is refused with nothing changed.
int upgrade(const QString& source, std::FILE* out, std::FILE* err);
// The backup is written to a temporary file beside DEST, private from its
// first byte (owner only; in a set-group-ID folder its group too), never
// anything for "other": from a file with SQLite's online backup (one
// consistent moment, while others write), from a server through the rows of
// a copy. It is opened again and checked (integrity, the source's counts)
// before it is renamed to DEST; on failure nothing is left behind. An
// existing DEST is refused and never replaced.
int backup(const QString& source, const QString& dest, std::FILE* out, std::FILE* err);

} // namespace admin
