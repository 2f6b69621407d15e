// Deleting a user with all of that user's entries: Apply on the user options
// screen while a deletion is pending, and the removal itself.
//
// The removal of the entries and of the user's row is one transaction, so a
// failure or a crash part-way leaves the user and every entry in place and
// the screen still waiting in its delete mode; only a completed deletion
// refills the list and returns the screen to idle.
#include "screens/users/user_deletion.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/users/frmUserOptions.h"
#include "store/database.h"
#include "store/dialect.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using app::Icon;

namespace users {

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

void frmUserOptions::DeleteUser()
{
    app::SharedValues& shared = app::shared();
    const QString title = QStringLiteral("Delete User");
    const QString name = selectedUser();

    // 1. A password typed.
    if (txtCurrentPassword->text().isEmpty()) {
        app::messageBox(QStringLiteral("Please enter the 'Current Password' before attempting to delete this user."),
                        title, app::Buttons::OK, Icon::Exclamation);
        if (isLoaded())
            txtCurrentPassword->setFocus();
        return;
    }

    // 2. The user's record.
    const QString statement = QStringLiteral("SELECT * From Users") + QStringLiteral(" WHERE Username='") +
                              store::doubledApostrophes(name) + QStringLiteral("';");
    store::Recordset* user = openUserRow(statement, name, title);
    if (!user)
        return;

    // 3. The password.
    if (!currentPasswordMatches(*user)) {
        app::messageBox(QStringLiteral("The password you have given has not matched the password stored for that user"),
                        title, app::Buttons::OK, Icon::Exclamation);
        if (!isLoaded())
            return;
        txtCurrentPassword->clear();
        txtCurrentPassword->setFocus();
        return;
    }

    // 4. The last confirmation.
    const app::Answer answer = app::messageBox(
        QStringLiteral("Are you sure you want to delete this user, all the entries this user has made will be deleted.") +
            app::crlf + QStringLiteral("This will be the last warning message."),
        title, app::Buttons::YesNo, Icon::Exclamation);
    if (answer != app::Answer::Yes || !isLoaded())
        return;

    // 5 and 6. The entries and the user, as one change.
    users::deleteUserAndEntries(name);

    // 7. The list, read again. The deletion is stored by now, so a failure to
    // read the list is reported but the screen still leaves its delete mode.
    lstUsers->clear();
    try {
        lstUsers->addItems(readUserNames(true));
    } catch (const store::StoreError& e) {
        shared.SharedRecordset.reset();
        app::reportStoreError(e);
    }
    lstUsers->clearSelection();

    // 8. Back to idle.
    cmdAddUser->setEnabled(true);
    cmdChangePassword->setEnabled(true);
    cmdDeleteUser->setEnabled(true);
    cmdApply->setEnabled(false);
    cmdCancel->setEnabled(false);
    lblCurrentPassword->setEnabled(false);
    txtCurrentPassword->setEnabled(false);
    txtCurrentPassword->clear();
    shared.SelectedOperation.clear();
    if (shared.SharedRecordset)
        shared.SharedRecordset->close();

    // 9. Confirm.
    app::messageBox(QStringLiteral("User and entries deleted"), title, app::Buttons::OK, Icon::Information);
}
