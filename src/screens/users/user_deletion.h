// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a user together with every entry of that user: the checks and the
// last question before it, and the removal as one change. Works on the users
// and the message boxes only; the user options screen reacts to the outcome.
#pragma once

#include <QString>

namespace users {

// How the checks before a deletion ended.
enum class DeletionCheck {
    Confirmed,      // the password matched and the last question was answered Yes
    NoPassword,     // no password typed ("Please enter the 'Current Password'...")
    WrongPassword,  // the password does not match the user's
    Refused,        // the password cannot be checked, or the user has gone; said in a message
    Declined,       // the last question was answered No
};

// The password typed, the user's row, the password matching it, and the last
// question, in that order, each refusal with its message under "Delete
// User". Nothing is written.
DeletionCheck checkDeletion(const QString& name, const QString& typedPassword);

// Deletes every Entry row of the user, one row at a time, the user's
// journal key (when the database has the table of journal keys), and then
// the user's Users row, through SharedDatabase and
// SharedRecordset, inside one transaction: when any removal fails the file is
// left exactly as it was, with the user and all of the entries in place, and
// the StoreError is passed on. The name is the user's name as listed; it is
// written into the statements with its apostrophes doubled.
void deleteUserAndEntries(const QString& name);

} // namespace users
