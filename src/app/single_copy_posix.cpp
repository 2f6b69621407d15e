// SPDX-License-Identifier: GPL-3.0-or-later
// The single-copy lock's folder on Linux; see single_copy_folder.h.
#include "app/single_copy_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app::detail {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// This user and the administrator are the only ones trusted with the lock.
bool trusted(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

// Someone else can add, rename or remove names in a folder that is theirs,
// or that its group or everyone may write without the sticky bit (which, as
// on /tmp, keeps each name to the one who made it).
bool othersCanChangeNames(const struct stat& st)
{
    return !trusted(st.st_uid) || ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX));
}

// The first folder above `folder`, along its path as written and along the
// real path that links lead to, in which someone else can rename or replace
// a name (and so swap the folder for one of theirs); empty when none.
QString folderOthersCanChangeAbove(const QString& folder)
{
    QStringList paths{QDir::cleanPath(folder)};
    if (char* real = ::realpath(native(folder).constData(), nullptr)) {
        paths << QFile::decodeName(real);
        std::free(real);
    }
    for (const QString& path : paths) {
        for (qsizetype end = 0; end >= 0 && end < path.size(); end = path.indexOf(u'/', end + 1)) {
            const QString above = end == 0 ? QStringLiteral("/") : path.left(end);
            struct stat st {};
            if (::lstat(native(above).constData(), &st) != 0)
                continue;  // the folder's own checks report a path that does not lead anywhere
            // A link can be replaced by its owner (or in a folder checked already).
            const bool open = S_ISLNK(st.st_mode) ? !trusted(st.st_uid) : othersCanChangeNames(st);
            if (open)
                return above;
        }
    }
    return {};
}

// $XDG_RUNTIME_DIR when it may hold the lock: an absolute path to a real
// folder of this user's, mode 700, with no folder above it that others may
// change. Empty otherwise, and the lock goes to the state folder instead.
QString runtimeFolder()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return {};
    struct stat st {};
    if (::lstat(native(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700)
        return {};
    if (!folderOthersCanChangeAbove(dir).isEmpty())
        return {};
    return QDir::cleanPath(dir);
}

// "scrivlo" in the user's state folder: $XDG_STATE_HOME, or ~/.local/state.
QString stateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            if (const passwd* account = ::getpwuid(::geteuid()))
                home = QFile::decodeName(account->pw_dir);
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + QStringLiteral("/scrivlo"));
}

// Makes the state folder (mode 700; the folders above it as usual) and, when
// it is this user's, takes group and other permissions off it.
bool makeStateFolder(const QString& folder)
{
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return false;
    if (::mkdir(native(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::fchmod(fd, 0700);
        ::close(fd);
    }
    return true;
}

// Whether the lock may be made in `folder`: Taken when it may, NotSafe with
// `problem` set, CannotCreate when there is no such folder.
LockResult checkFolder(const QString& folder, QString& problem)
{
    struct stat st {};
    if (::lstat(native(folder).constData(), &st) != 0)
        return LockResult::CannotCreate;
    if (S_ISLNK(st.st_mode))
        problem = QStringLiteral("The folder is a symbolic link.");
    else if (!trusted(st.st_uid))
        problem = QStringLiteral("The folder belongs to another user.");
    else if (!S_ISDIR(st.st_mode))
        problem = QStringLiteral("That name is a file, not a folder.");
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        problem = QStringLiteral("Other users may write in the folder.");
    else if (const QString above = folderOthersCanChangeAbove(folder); !above.isEmpty())
        problem = QStringLiteral("Other users may change the folder \"%1\" above it.").arg(QDir::toNativeSeparators(above));
    else
        return LockResult::Taken;
    return LockResult::NotSafe;
}

// A lock file already there must be a plain file of this user's (or the
// administrator's): one that someone else made could be held for ever.
LockResult checkLockFile(const QString& path, QString& problem)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return LockResult::Taken;
    if (S_ISLNK(st.st_mode))
        problem = QStringLiteral("The lock file in it is a symbolic link.");
    else if (!trusted(st.st_uid))
        problem = QStringLiteral("The lock file in it belongs to another user.");
    else if (!S_ISREG(st.st_mode))
        problem = QStringLiteral("The lock file's name in it is taken by something that is not a file.");
    else
        return LockResult::Taken;
    return LockResult::NotSafe;
}

} // namespace

QString defaultLockFolder()
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? stateFolder() : folder;
}

bool makeDefaultLockFolder(const QString& folder)
{
    return folder != stateFolder() || makeStateFolder(folder);
}

LockResult checkLockPlace(const QString& folder, const QString& lockPath, QString& problem)
{
    if (const LockResult checked = checkFolder(folder, problem); checked != LockResult::Taken)
        return checked;
    return checkLockFile(lockPath, problem);
}

} // namespace app::detail
