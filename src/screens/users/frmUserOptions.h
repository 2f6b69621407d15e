// The user options screen: lists every user, opens the add-user screen, and
// changes a user's password or deletes a user with all of that user's
// entries, each only with that user's current password. A mode button picks
// the operation (SelectedOperation), Apply carries it out, Cancel abandons it.
#pragma once

#include "app/forms.h"

#include <QStringList>
#include <initializer_list>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace store { class Recordset; }

class frmUserOptions : public app::Screen {
    Q_OBJECT
public:
    frmUserOptions() : Screen(app::ScreenId::UserOptions) {}

    void Form_Load() override;

    void cmdChangePassword_Click();
    void cmdDeleteUser_Click();
    void cmdApply_Click();
    void cmdCancel_Click();
    void cmdAddUser_Click();
    void cmdExit_Click();

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;

private:
    // The text of the selected list item; empty when nothing is selected.
    QString selectedUser() const;
    // Every Users.Username in the table's own order; the
    // recordset is closed afterwards when closeAfter is set.
    static QStringList readUserNames(bool closeAfter);
    // Makes operation the pending one: the mode buttons disabled, the inputs
    // it needs enabled, the prompt shown under title, then the focus in the
    // current password box and Apply and Cancel enabled.
    void pickOperation(const QString& operation, std::initializer_list<QWidget*> inputs, const QString& prompt,
                       const QString& title);
    // The row of the user called name, read by statement (assembled in
    // SqlText, opened into SharedRecordset) for checking the current password
    // box against it; null after a clear message when the box holds a
    // character the code page has no code for, or when the user has gone.
    store::Recordset* openUserRow(const QString& statement, const QString& name, const QString& title);
    // True when the current password box holds the password whose digest the
    // user's row keeps; the digests are compared without regard to case.
    bool currentPasswordMatches(const store::Recordset& user) const;
    void ChangePassword();
    // The deletion of a user: password check, last question, removal (user_deletion.cpp).
    void DeleteUser();

    QLabel* Label1 = nullptr;
    QListWidget* lstUsers = nullptr;
    QLabel* lblCurrentPassword = nullptr;
    QLineEdit* txtCurrentPassword = nullptr;
    QLabel* lblNewPassword = nullptr;
    QLineEdit* txtNewPassword = nullptr;
    QLabel* lblRetypePassword = nullptr;
    QLineEdit* txtRetypePassword = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    QPushButton* cmdAddUser = nullptr;
    QPushButton* cmdDeleteUser = nullptr;
    QPushButton* cmdChangePassword = nullptr;
};
