// Removing a user together with every entry of that user, as one change.
#pragma once

#include <QString>

namespace users {

// Deletes every Entry row of the user, one row at a time, and then the
// user's Users row, through SharedDatabase and
// SharedRecordset, inside one transaction: when any removal fails the file is
// left exactly as it was, with the user and all of the entries in place, and
// the StoreError is passed on. The name is the user's name as listed; it is
// written into the statements with its apostrophes doubled.
void deleteUserAndEntries(const QString& name);

} // namespace users
