// SPDX-License-Identifier: GPL-3.0-or-later
// Which engine a source names: the one place that tells a database file from
// a server address. The store, scrivlo-admin and the program all ask here.
#pragma once

#include <QString>

namespace store {

enum class EngineKind { File, Server };

// Server for a postgresql:// or postgres:// URI (the scheme in any letter
// case); File for anything else, which is taken as a path. A key=value
// connection string is a path here: on a command line, "host=db dbname=x"
// is as good a file name as any. The settings file names its engine by its
// key instead (see app::DatabaseSettings).
EngineKind engineKindOf(const QString& source);

} // namespace store
