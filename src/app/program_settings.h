// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// The program's settings file, scrivlo.conf (INI) in the program's folder.
// Installed, that name is a link to /etc/scrivlo/scrivlo.conf, a file that
// the administrator edits and the package never replaces unasked.
//
//   [database]
//   file=/var/lib/scrivlo/scrivlo.mdb   ; absolute, or taken from the program's folder
//   server=...                          ; the server engine's connection, where one is used
//   [privacy]
//   encrypt-new-users=true              ; Add User makes users whose journal is encrypted
#pragma once

#include "store/engine_kind.h"

#include <QString>

namespace app {

struct DatabaseSettings {
    // The database file, made absolute; empty when the settings name none.
    QString file;
    // The key "server" as written; empty when not set.
    QString server;

    // The engine the settings name: the server whenever the key "server" is
    // set, whatever form its address takes (a URI or key=value pairs), since
    // the key itself says so; the file otherwise.
    store::EngineKind engineKind() const { return server.isEmpty() ? store::EngineKind::File : store::EngineKind::Server; }
};

// The settings file's name in the program's folder.
inline constexpr const char* kSettingsFileName = "scrivlo.conf";

// Reads the group [database] of scrivlo.conf in programFolder. A missing or
// unreadable file, or a missing key, gives empty values: the program then
// looks for scrivlo.mdb beside itself.
DatabaseSettings readDatabaseSettings(const QString& programFolder);

// Whether [privacy] encrypt-new-users of scrivlo.conf in programFolder is
// "true" (in any letter case); false without the file or the key, and for
// any other value.
bool encryptNewUsers(const QString& programFolder);

} // namespace app
