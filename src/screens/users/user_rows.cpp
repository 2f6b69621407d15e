// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the users; see user_rows.h.
#include "screens/users/user_rows.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "crypto/clsMD5.h"

#include <QListWidget>

namespace users {

QString selectedUser(const QListWidget& list)
{
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

QStringList readUserNames(bool closeAfter)
{
    app::SharedValues& shared = app::shared();
    store::Recordset& users = shared.openShared(QStringLiteral("Users"));
    QStringList names;
    const int n = users.recordCount();
    for (int i = 0; i < n; ++i) {
        names << users.field(QStringLiteral("Username")).toString();
        users.moveNext();
    }
    if (closeAfter)
        users.close();
    return names;
}

store::Recordset* openUserRow(const QString& statement, const QString& name, const QString& typedPassword,
                              const QString& title)
{
    // The digest takes the password one code-page byte per character.
    if (!app::checkAnsi(typedPassword, QStringLiteral("current password"), title))
        return nullptr;
    app::SharedValues& shared = app::shared();
    shared.SqlText = statement;
    store::Recordset& user = shared.openShared(shared.SqlText);
    if (!user.eof())
        return &user;
    app::messageBox(
        QStringLiteral("The user \"%1\" is no longer in the database; another program may have deleted it.").arg(name) +
            app::kCrlf + QStringLiteral("Nothing has been changed."),
        title, app::Buttons::OK, app::Icon::Exclamation);
    return nullptr;
}

bool currentPasswordMatches(const QString& typedPassword, const store::Recordset& user)
{
    const QString typed = clsMD5().DigestStrToHexStr(typedPassword).toLower();
    const QString stored = user.field(QStringLiteral("Password")).toString().toLower();
    return typed == stored;
}

} // namespace users
