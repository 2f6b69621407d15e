// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the users, shared by the user options screen and the deletion of a
// user: the names in the list, the selected name, the row of one user, and
// the check of a typed current password against it.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

namespace store { class Recordset; }

namespace users {

// The text of the selected list item; empty when nothing is selected.
QString selectedUser(const QListWidget& list);

// Every Users.Username in the table's own order, read through
// SharedRecordset; the recordset is closed afterwards when closeAfter is set.
QStringList readUserNames(bool closeAfter);

// The row of the user called name, read by statement (assembled in SqlText,
// opened into SharedRecordset), for checking typedPassword against it. Null,
// after a clear message under title, when the typed password holds a
// character the code page has no code for, or when the user has gone.
store::Recordset* openUserRow(const QString& statement, const QString& name, const QString& typedPassword,
                              const QString& title);

// True when typedPassword is the password whose digest the user's row keeps;
// the digests are compared without regard to letter case.
bool currentPasswordMatches(const QString& typedPassword, const store::Recordset& user);

} // namespace users
