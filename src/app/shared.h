// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide values that the screens share. They live for the whole run
// and are saved nowhere; texts start empty, the flag false, the handles empty.
#pragma once

#include "store/database.h"
#include "store/recordset.h"

#include <QString>
#include <memory>

namespace app {

struct SharedValues {
    // The signed-in user's name as stored in Users; empty when nobody is.
    QString CurrentUser;
    // The statement being assembled before it is opened.
    QString SqlText;
    // The screen that opened the user options screen: "Main" or "Login".
    QString ReturnTarget;
    // The screen that opened the add-user screen: "Login", "Options" or empty.
    QString AddUserReturnTarget;
    // The operation pending on the user options screen: "ChangePassword", "Delete" or empty.
    QString SelectedOperation;
    // Whether Users was empty when the log-in screen was last activated.
    bool NoUsersAtLogin = false;
    // The one open database.
    std::shared_ptr<store::Database> SharedDatabase;
    // The recordset the screens reuse; each open replaces (and closes) the previous one.
    std::unique_ptr<store::Recordset> SharedRecordset;

    // Opens SqlText (or a table name) on SharedDatabase into SharedRecordset
    // and returns it. Throws store::StoreError.
    store::Recordset& openShared(const QString& source);
};

SharedValues& shared();

// Back to the start-of-run state (closes the database); for tests.
void resetShared();

} // namespace app
