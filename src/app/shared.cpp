// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide values; see shared.h.
#include "app/shared.h"

namespace app {

SharedValues& shared()
{
    static SharedValues values;
    return values;
}

store::Recordset& SharedValues::openShared(const QString& source)
{
    if (!SharedDatabase)
        throw store::StoreError(store::ErrorKind::Usage, QStringLiteral("No database is open."));
    // The previous recordset is closed before the next is opened, as a
    // replacement releases it.
    SharedRecordset.reset();
    SharedRecordset = SharedDatabase->openRecordset(source);
    return *SharedRecordset;
}

void SharedValues::signIn(const QString& user, std::optional<crypto::JournalKey> key)
{
    Q_ASSERT_X(!key || !key->isNull(), "SharedValues::signIn", "a moved-from key");
    CurrentKey.reset();
    CurrentUser = user;
    CurrentKey = std::move(key);
}

void SharedValues::signOut()
{
    CurrentKey.reset();
    CurrentUser.clear();
}

void resetShared()
{
    SharedValues& s = shared();
    s.SharedRecordset.reset();
    if (s.SharedDatabase)
        s.SharedDatabase->close();
    s = SharedValues{};
}

} // namespace app
