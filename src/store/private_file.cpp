// SPDX-License-Identifier: GPL-3.0-or-later
// A new file private from its first byte; see private_file.h.
#include "store/private_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString randomName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = QStringLiteral(".scrivlo-new-");
    for (int i = 0; i < 10; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return name;
}

// Renames without replacing: renameat2 where the file system knows it, or a
// second link that fails when the name is taken, then the first removed.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

} // namespace

mode_t privateFileMode(const QString& folder, FileSharing sharing)
{
    if (sharing == FileSharing::FolderGroup) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_ISGID))
            return S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
    }
    return S_IRUSR | S_IWUSR;
}

NewPrivateFile::NewPrivateFile(const QString& finalPath, FileSharing sharing)
    : final_(QFileInfo(finalPath).absoluteFilePath()), sharing_(sharing)
{
}

NewPrivateFile::~NewPrivateFile()
{
    if (!placed_)
        discard();
}

bool NewPrivateFile::open()
{
    const QDir folder = QFileInfo(final_).absoluteDir();
    const mode_t mode = privateFileMode(folder.absolutePath(), sharing_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder.absoluteFilePath(randomName());
        // The umask may take more away (never add); "other" is never asked for.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error_ = reason(errno);
            return false;
        }
        fd_ = fd;
        temporary_ = candidate;
        if (!device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            error_ = device_.errorString();
            discard();
            return false;
        }
        return true;
    }
    error_ = QStringLiteral("No free temporary name was found in the folder.");
    return false;
}

bool NewPrivateFile::nameLeadsToFile() const
{
    struct stat mine {}, named {};
    return fd_ >= 0 && ::fstat(fd_, &mine) == 0 &&
           ::lstat(QFile::encodeName(temporary_).constData(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

void NewPrivateFile::discard()
{
    if (device_.isOpen())
        device_.close();
    // Only this program's own file is removed, never one that took its name.
    if (!temporary_.isEmpty() && !placed_ && nameLeadsToFile())
        ::unlink(QFile::encodeName(temporary_).constData());
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    temporary_.clear();
}

bool NewPrivateFile::putInPlace(Placing how)
{
    taken_ = false;
    auto fail = [this](const QString& why) {
        error_ = why;
        discard();
        return false;
    };
    if (fd_ < 0)
        return fail(QStringLiteral("The file was not opened."));
    if (device_.isOpen()) {
        if (!device_.flush() || device_.error() != QFileDevice::NoError)
            return fail(device_.errorString());
        device_.close();
    }
    if (::fsync(fd_) != 0)
        return fail(reason(errno));
    // The temporary name must still lead to the file this program made and
    // wrote: never put in place a file that someone put there instead.
    if (!nameLeadsToFile())
        return fail(QStringLiteral("The file being written was removed or replaced by another program."));
    const QByteArray from = QFile::encodeName(temporary_);
    const QByteArray to = QFile::encodeName(final_);
    const int rc = how == Placing::Replace ? ::rename(from.constData(), to.constData())
                                           : renameNoReplace(from, to);
    if (rc != 0) {
        const int error = errno;
        taken_ = how == Placing::NoReplace && error == EEXIST;
        return fail(taken_ ? QStringLiteral("A file of that name is already there.") : reason(error));
    }
    placed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The new name itself is kept on the disk as well.
    const int dir = ::open(QFile::encodeName(QFileInfo(final_).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    temporary_.clear();
    return true;
}

} // namespace store
