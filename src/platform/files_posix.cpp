// SPDX-License-Identifier: GPL-3.0-or-later
// The file system on Linux; see files.h.
#include "platform/files.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray native(const QString& path)
{
    // Paths go to the system calls in the file-name encoding that Qt uses for this system.
    return QFile::encodeName(path);
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileLookup lookup(int rc, const struct stat& st)
{
    // This must run straight after the stat or lstat call, since it reads that call's errno.
    // ENOTDIR (a name on the way that is not a folder) counts as missing like ENOENT. Any other
    // error, such as EACCES or EIO, gives Unknown.
    if (rc == 0)
        return {Lookup::Found, {quint64(st.st_dev), quint64(st.st_ino)}};
    return {errno == ENOENT || errno == ENOTDIR ? Lookup::Missing : Lookup::Unknown, {}};
}

} // namespace

FileLookup identityOf(const QString& path)
{
    struct stat st {};
    const int rc = ::stat(native(path).constData(), &st);
    return lookup(rc, st);
}

FileLookup identityOfName(const QString& path)
{
    struct stat st {};
    const int rc = ::lstat(native(path).constData(), &st);
    return lookup(rc, st);
}

std::optional<FileId> identityOfOpen(int fd)
{
    struct stat st {};
    // A negative descriptor, as a failed createNewFile leaves, gives no identity without any call
    // to fstat.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

long fileSystemType(const QString& path)
{
    struct statfs fs {};
    // A failed statfs gives 0, the same answer Windows gives for a local drive.
    if (::statfs(native(path).constData(), &fs) != 0)
        return 0;
    return long(fs.f_type);
}

bool mayCreateFilesIn(const QString& folder)
{
    const QByteArray path = native(folder);
    struct stat st {};
    // For root, access grants W_OK on any folder. The S_IWUSR test still refuses a folder such as
    // mode 0555.
    return ::access(path.constData(), W_OK | X_OK) == 0 && ::stat(path.constData(), &st) == 0 &&
           (st.st_mode & S_IWUSR) != 0;
}

bool folderSharesItsGroup(const QString& folder)
{
    struct stat st {};
    return ::stat(native(folder).constData(), &st) == 0 && (st.st_mode & S_ISGID);
}

void removeIfEmptyFile(const QString& path)
{
    const QByteArray name = native(path);
    struct stat st {};
    // lstat keeps a link from being followed. Only a regular file of size 0 is unlinked.
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(name.constData());
}

QString permissionText(const QString& path)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        return QStringLiteral("unknown");
    // Example: st_mode 0100600 masked with 07777 gives 0600, written as "600". Set-id and sticky
    // bits stay in the text.
    return QString::number(st.st_mode & 07777, 8);
}

bool othersMayUse(const QString& path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO));
}

NewFile createNewFile(const QString& path, bool groupToo)
{
    const QString folder = path.left(path.lastIndexOf(u'/'));
    // Example: 0660 when the group is wanted and the folder has its set-group-ID bit, 0600
    // otherwise.
    const mode_t mode = groupToo && folderSharesItsGroup(folder) ? S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP
                                                                 : S_IRUSR | S_IWUSR;
    // The umask may take more away (never add); "other" is never asked for.
    const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0)
        return {fd, false, {}};
    // O_CREAT with O_EXCL fails with EEXIST when the name exists, a link included. Only that error
    // sets nameTaken.
    return {-1, errno == EEXIST, reason(errno)};
}

bool syncFile(int fd, QString* error)
{
    // On failure the reason is written through error, so the caller must pass a valid pointer.
    if (::fsync(fd) == 0)
        return true;
    *error = reason(errno);
    return false;
}

void closeFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void removeFile(const QString& path)
{
    ::unlink(native(path).constData());
}

namespace {

// Renames without replacing: renameat2 where the file system knows it, or a
// second link that fails when the name is taken, then the first removed.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three errors mean the file system or kernel lacks RENAME_NOREPLACE. Any other error,
    // EEXIST included, reaches the caller through errno.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // link fails with EEXIST when the name is taken, so the check and the new name come in one
    // step. A failure to unlink the old name afterwards goes unreported.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

} // namespace

Renamed renameFile(const QString& from, const QString& to, bool replace, QString* error)
{
    const QByteArray a = native(from);
    const QByteArray b = native(to);
    if ((replace ? ::rename(a.constData(), b.constData()) : renameNoReplace(a, b)) == 0)
        return Renamed::Done;
    // errno here is still the one left by the failed rename or renameNoReplace.
    if (!replace && errno == EEXIST)
        return Renamed::NameTaken;
    *error = reason(errno);
    return Renamed::Failed;
}

void syncFolder(const QString& folder)
{
    // fsync on the folder opened read-only writes its entries, such as a new name, to the disk.
    // Failures are ignored.
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace platform
