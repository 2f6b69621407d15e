// SPDX-License-Identifier: GPL-3.0-or-later
// The single-copy lock; see single_copy.h.
#include "app/single_copy.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>

namespace app {

namespace {
QString overridePath;
std::unique_ptr<QLockFile> lock;
} // namespace

QString lockFilePath()
{
    if (!overridePath.isEmpty())
        return overridePath;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("scrivlo-single-copy.lock"));
}

void setLockFilePath(const QString& path)
{
    releaseSingleCopyLock();
    overridePath = path;
}

void releaseSingleCopyLock()
{
    lock.reset();
}

QString lockFolder()
{
    return QFileInfo(lockFilePath()).absolutePath();
}

bool anotherCopyRunning()
{
    return takeSingleCopyLock() == LockResult::AnotherCopy;
}

LockResult takeSingleCopyLock()
{
    if (lock)
        return LockResult::Taken;
    auto candidate = std::make_unique<QLockFile>(lockFilePath());
    // The lock is held for the whole run, however long: its age never makes
    // it stale. A lock whose owner process is gone is stale, and tryLock
    // removes it by itself, so a crashed copy does not block a new start.
    candidate->setStaleLockTime(0);
    if (candidate->tryLock(0)) {
        lock = std::move(candidate);
        return LockResult::Taken;
    }
    // Only a lock held by a live copy means another copy; any other failure
    // is the lock file that could not be made.
    return candidate->error() == QLockFile::LockFailedError ? LockResult::AnotherCopy : LockResult::CannotCreate;
}

} // namespace app
