// SPDX-License-Identifier: GPL-3.0-or-later
// The kind of file system a database file is on, which the program warns of
// (a network file system). The rest of the file's checks are the SQLite
// engine's own: store/sqlite/file_checks.h.
#pragma once

#include <QString>
#include <functional>

namespace store {

// The file system type of the file at path, as statfs reports it (f_type).
// Tests replace it to play a network file system, which cannot be mounted
// here; the program uses statfs.
std::function<long(const QString& path)>& fileSystemTypeFunction();

// "NFS" or "SMB/CIFS" when the file at path lies on a network file system;
// empty text otherwise (also when the type cannot be read).
QString networkFileSystemKind(const QString& path);

} // namespace store
