// SPDX-License-Identifier: GPL-3.0-or-later
// The computer's accounts on Linux; see accounts.h.
#include "platform/accounts.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// True when the process's effective group or one of its supplementary groups is the given one.
bool inGroup(gid_t group)
{
    if (getegid() == group)
        return true;
    // Called with a size of zero, getgroups only counts the supplementary groups. A count of zero
    // or an error leaves nothing more to check.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // If this second call fails, got is -1, the loop does not run, and the answer is false.
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

} // namespace

QString userName()
{
    // This is the effective user's account. With no passwd entry, the USER variable is used, else
    // "NAME".
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER", QStringLiteral("NAME"));
}

QString groupLacked(const QString& path, Need need)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (stat(native.constData(), &info) != 0)
        return {};
    if (access(native.constData(), need == Need::CreateFilesIn ? W_OK | X_OK : R_OK | W_OK) == 0)
        return {};
    // Example: the user is refused a file of mode 0660 whose owner is someone else and whose group
    // is "staff", and the user is not in staff. The answer is "staff". When the user is the owner,
    // the group write bit is off, or the user is already a member, the refusal has another cause,
    // so the answer is empty.
    if (info.st_uid == geteuid() || !(info.st_mode & S_IWGRP) || inGroup(info.st_gid))
        return {};
    if (const group* g = getgrgid(info.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    // A group id with no entry in the group database is given as its number.
    return QString::number(info.st_gid);
}

} // namespace platform
