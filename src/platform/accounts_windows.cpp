// SPDX-License-Identifier: GPL-3.0-or-later
// The computer's accounts on Windows; see accounts.h.
#include "platform/accounts.h"

#include "platform/windows_text.h"

namespace platform {

QString userName()
{
    wchar_t name[257] = {};
    DWORD size = 257;
    if (::GetUserNameW(name, &size))
        return fromWide(name);
    return qEnvironmentVariable("USERNAME", QStringLiteral("NAME"));
}

QString groupLacked(const QString&, Need)
{
    return {};
}

} // namespace platform
