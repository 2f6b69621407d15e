// Finding and opening the database at every load of the log-in screen.
#pragma once

#include <QString>

namespace app {

// The ordinary file in folder whose name is "scrivlo.mdb" in any letter case
// ("Scrivlo.MDB" is found on every file system); empty text when there is
// none. Folders, hidden files and links to anything but a file do not count.
QString findDatabaseFile(const QString& folder);

// Looks for the database beside the program, asks the user to locate it when
// it is missing or cannot be used, opens it and makes it SharedDatabase.
// Returns false when the user gave up and the process has been ended.
bool locateAndOpenDatabase();

} // namespace app
