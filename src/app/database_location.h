// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and opening the database at every load of the log-in screen.
#pragma once

#include <QString>

namespace app {

// The ordinary file in folder whose name is "scrivlo.mdb" in any letter case
// ("Scrivlo.MDB" is found on every file system); empty text when there is
// none. Folders, hidden files and links to anything but a file do not count.
QString findDatabaseFile(const QString& folder);

// The file that path names with every link followed (the file itself when
// it does not exist yet), so that messages name the real file.
QString realDatabasePath(const QString& path);

// When the file at path, or its folder, cannot be used by this user only
// because the user is not a member of the group that may write it: a text
// that names the group and the command that adds the user to it. Empty
// otherwise.
QString missingGroupHint(const QString& path);

// Where the database is: the server named by the key "server" of the group
// [database] in scrivlo.conf beside the program when there is one (no file
// is looked for then; a server that cannot be used ends the run with a
// message naming it and libpq's reason); otherwise the file named by the key
// "file" there, otherwise scrivlo.mdb in the program's folder (any letter
// case). Looks for the file there, asks the user to locate it when
// it is missing or cannot be used, opens it and makes it SharedDatabase.
// Returns false when the user gave up and the process has been ended.
bool locateAndOpenDatabase();

} // namespace app
