// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the users; see user_rows.h.
#include "screens/users/user_rows.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "store/journal_keys.h"
#include "store/store_error.h"

#include <QListWidget>

namespace users {

// When several items are selected, the first one in selectedItems() order is the one returned.
QString selectedUser(const QListWidget& list)
{
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// The row count is read once before the loop; each pass takes the current row's Username and then
// steps on, so n rows give n names. With closeAfter false the recordset stays open for the caller.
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

// The code-page check comes before the query, so a password the digest cannot take is refused
// without reading the database.
store::Recordset* openUserRow(const QString& statement, const QString& name, const QString& typedPassword,
                              const QString& title)
{
    // The digest takes the password one code-page byte per character.
    if (!app::checkAnsi(typedPassword, QStringLiteral("current password"), title))
        return nullptr;
    app::SharedValues& shared = app::shared();
    shared.SqlText = statement;
    store::Recordset& user = shared.openShared(shared.SqlText);
    // Only the first row of the statement is used; an empty result means the user is gone.
    if (!user.eof())
        return &user;
    app::messageBox(
        QStringLiteral("The user \"%1\" is no longer in the database; another program may have deleted it.").arg(name) +
            app::kCrlf + QStringLiteral("Nothing has been changed."),
        title, app::Buttons::OK, app::Icon::Exclamation);
    return nullptr;
}

namespace {

// A stored wrap that is not a wrap (`what` names it), and what follows.
[[noreturn]] void throwUnreadableWrap(const QString& what, const QString& user, const crypto::MalformedWrapError& e,
                                      const QString& consequence)
{
    // The consequence is appended after the formatted sentence. For example, what "journal key"
    // and user "ann" give "The journal key of the user "ann" cannot be read: <reason> Nobody can
    // sign in…".
    throw store::StoreError(store::ErrorKind::Damaged, QStringLiteral("The %1 of the user \"%2\" cannot be read: %3 ")
                                                           .arg(what, user, QString::fromUtf8(e.what())) +
                                                       consequence);
}

} // namespace

PasswordCheck checkCurrentPassword(store::Database& db, const QString& storedName, const QString& storedPassword,
                                   const QString& typedPassword)
{
    PasswordCheck check;
    // The journal key is looked at first, so for a user who has one, Users.Password is never
    // consulted.
    const std::optional<QString> wrap = store::passwordWrapOf(db, storedName);
    if (wrap) {
        check.hasKey = true;
        try {
            // A wrong password gives an empty optional, so matches becomes false. A wrap that
            // cannot be parsed throws instead and becomes a Damaged StoreError, so a damaged key
            // is never reported as a wrong password.
            check.key = crypto::unwrapWithPassword(*wrap, ansi::toLower(storedName), typedPassword);
        } catch (const crypto::MalformedWrapError& e) {
            throwUnreadableWrap(QStringLiteral("journal key"), storedName, e,
                                QStringLiteral("Nobody can sign in as this user until the database is restored from a "
                                               "backup."));
        }
        check.matches = check.key.has_value();
        return check;
    }
    // A user marked as encrypted but with no key returns matches false and hasKey false.
    if (storedPassword == store::kEncryptedPasswordMarker)
        return check;
    const QString digest = clsMD5().DigestStrToHexStr(typedPassword);
    // Both sides are lowered, so a stored "AB12…" equals a computed "ab12…".
    check.matches = ansi::toLower(storedPassword) == ansi::toLower(digest);
    return check;
}

std::optional<crypto::JournalKey> keyFromRecoveryKey(store::Database& db, const QString& storedName, const QString& typed)
{
    // Text that does not parse as a recovery key returns nothing before the database is touched.
    crypto::RecoveryKey::Parsed parsed = crypto::RecoveryKey::parse(typed);
    if (!parsed.key)
        return std::nullopt;
    const std::optional<QString> wrap = store::recoveryWrapOf(db, storedName);
    if (!wrap)
        return std::nullopt;
    try {
        return crypto::unwrapWithRecoveryKey(*wrap, ansi::toLower(storedName), *parsed.key);
    } catch (const crypto::MalformedWrapError& e) {
        // throwUnreadableWrap never returns, so control cannot fall off the end of this function.
        throwUnreadableWrap(QStringLiteral("recovery key"), storedName, e,
                            QStringLiteral("It works again once the database is restored from a backup; the password "
                                           "still opens the journal."));
    }
}

} // namespace users
