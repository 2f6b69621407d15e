// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a user with all of that user's entries: the checks before it and
// the removal itself. The user options screen runs them on Apply while a
// deletion is pending.
//
// The removal of the entries, of the journal key and of the user's row is
// one transaction, so a failure or a crash part-way leaves the user, the key
// and every entry in place and the screen still waiting in its delete mode;
// only a completed deletion refills the list and returns the screen to idle.
#include "screens/users/user_deletion.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/users/user_rows.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/journal_keys.h"

using app::Icon;

namespace users {

DeletionCheck checkDeletion(const QString& name, const QString& typedPassword)
{
    const QString title = QStringLiteral("Delete User");

    // 1. A password typed.
    if (typedPassword.isEmpty()) {
        app::messageBox(QStringLiteral("Please enter the 'Current Password' before attempting to delete this user."),
                        title, app::Buttons::OK, Icon::Exclamation);
        return DeletionCheck::NoPassword;
    }

    // 2. The user's record.
    const QString statement = QStringLiteral("SELECT * From Users") + QStringLiteral(" WHERE Username='") +
                              store::doubledApostrophes(name) + QStringLiteral("';");
    store::Recordset* user = openUserRow(statement, name, typedPassword, title);
    if (!user)
        return DeletionCheck::Refused;

    // 3. The password: through the journal key for a user with one.
    const QString storedName = user->field(QStringLiteral("Username")).toString();
    const QString storedPassword = user->field(QStringLiteral("Password")).toString();
    if (!checkCurrentPassword(*app::shared().SharedDatabase, storedName, storedPassword, typedPassword).matches) {
        app::messageBox(QStringLiteral("The password you have given has not matched the password stored for that user"),
                        title, app::Buttons::OK, Icon::Exclamation);
        return DeletionCheck::WrongPassword;
    }

    // 4. The last confirmation.
    const app::Answer answer = app::messageBox(
        QStringLiteral("Are you sure you want to delete this user, all the entries this user has made will be deleted.") +
            app::kCrlf + QStringLiteral("This will be the last warning message."),
        title, app::Buttons::YesNo, Icon::Exclamation);
    return answer == app::Answer::Yes ? DeletionCheck::Confirmed : DeletionCheck::Declined;
}

void deleteUserAndEntries(const QString& name)
{
    app::SharedValues& shared = app::shared();
    if (!shared.SharedDatabase)
        throw store::StoreError(store::ErrorKind::Usage, QStringLiteral("No database is open."));
    const QString q = store::doubledApostrophes(name);

    store::Transaction change(*shared.SharedDatabase);
    try {
        // The entries, one row at a time.
        shared.SqlText = QStringLiteral("SELECT * From Entry") + QStringLiteral(" WHERE Entry.Username='") + q +
                         QStringLiteral("';");
        store::Recordset& entries = shared.openShared(shared.SqlText);
        if (entries.recordCount() != 0) {
            entries.moveLast();
            entries.moveFirst();
            // After the move to the last row the count covers every entry.
            const int n = entries.recordCount();
            for (int i = 0; i < n; ++i) {
                entries.deleteCurrent();
                entries.moveNext();
            }
        }

        // The user's journal key, when the database has their table: an
        // encrypted journal's key goes with its entries.
        if (store::hasJournalKeys(*shared.SharedDatabase)) {
            shared.SqlText = QStringLiteral("SELECT * From ") + store::kJournalKeysTable + QStringLiteral(" WHERE ") +
                             store::kJournalKeysTable + QStringLiteral(".Username='") + q + QStringLiteral("';");
            store::Recordset& keys = shared.openShared(shared.SqlText);
            for (; !keys.eof(); keys.moveNext())
                keys.deleteCurrent();
        }

        // Then the user's row.
        shared.SqlText = QStringLiteral("SELECT Users.Username, Users.Password") + QStringLiteral(" From Users") +
                         QStringLiteral(" WHERE Users.Username ='") + q + QStringLiteral("';");
        store::Recordset& user = shared.openShared(shared.SqlText);
        if (user.eof())
            throw store::StoreError(store::ErrorKind::NoCurrentRecord,
                                    QStringLiteral("The user \"%1\" is no longer in the database; another program may "
                                                   "have deleted it. Nothing has been deleted.")
                                        .arg(name));
        user.deleteCurrent();
        shared.SharedRecordset.reset();
        change.commit();
    } catch (...) {
        // The cursor goes before the transaction is rolled back.
        shared.SharedRecordset.reset();
        throw;
    }
}

} // namespace users
