// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide values that the screens share. They live for the whole run
// and are saved nowhere; texts start empty, the flag false, the modes None,
// the handles empty.
#pragma once

#include "crypto/journal_key.h"
#include "store/database.h"
#include "store/recordset.h"

#include <QString>
#include <memory>
#include <optional>

namespace app {

// The screen that opened the user options screen, where its Exit returns.
enum class ReturnTarget { None, Main, Login };
// The screen that opened the add-user screen, where it returns.
enum class AddUserReturnTarget { None, Login, Options };
// The operation pending on the user options screen.
enum class UserOperation { None, ChangePassword, Delete };

struct SharedValues {
    // The signed-in user's name as stored in Users; empty when nobody is.
    QString CurrentUser;
    // The signed-in user's journal key, when that user's journal is
    // encrypted: unwrapped at sign-in, held in libsodium's secure memory and
    // wiped as it goes (Log Off, another user signing in, exit).
    std::optional<crypto::JournalKey> CurrentKey;
    // The statement being assembled before it is opened.
    QString SqlText;
    app::ReturnTarget ReturnTarget = app::ReturnTarget::None;
    app::AddUserReturnTarget AddUserReturnTarget = app::AddUserReturnTarget::None;
    UserOperation SelectedOperation = UserOperation::None;
    // Whether Users was empty when the log-in screen was last activated.
    bool NoUsersAtLogin = false;
    // The one open database.
    std::shared_ptr<store::Database> SharedDatabase;
    // The recordset the screens reuse; each open replaces (and closes) the previous one.
    std::unique_ptr<store::Recordset> SharedRecordset;

    // Opens SqlText (or a table name) on SharedDatabase into SharedRecordset
    // and returns it. Throws store::StoreError.
    store::Recordset& openShared(const QString& source);

    // The user (as Users holds the name) and, for an encrypted journal, the
    // key become the signed-in ones; a previous user's key is wiped first.
    void signIn(const QString& user, std::optional<crypto::JournalKey> key);
    // Nobody is signed in any more; the key is wiped.
    void signOut();
};

SharedValues& shared();

// Back to the start-of-run state (closes the database); for tests.
void resetShared();

} // namespace app
