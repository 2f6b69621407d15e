// SPDX-License-Identifier: GPL-3.0-or-later
// The single-copy lock; see single_copy.h. Where the lock goes and what makes
// its folder safe differ between Linux and Windows: single_copy_folder.h.
#include "app/single_copy.h"

#include "app/single_copy_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <memory>

namespace app {

namespace {

const QString kLockName = QStringLiteral("scrivlo-single-copy.lock");

QString overridePath;
std::unique_ptr<QLockFile> lock;
QString problem;

// A lock that names this very process cannot be held by a live copy: it was
// left by an earlier run that had the same process number (numbers are
// given out again once a process ends; under Wine at once), which the stale
// check takes for a live copy. Such a lock is removed; true when it was.
bool leftByAnEarlierRun(QLockFile& candidate)
{
    qint64 pid = 0;
    return candidate.error() == QLockFile::LockFailedError && candidate.getLockInfo(&pid, nullptr, nullptr) &&
           pid == QCoreApplication::applicationPid() && candidate.removeStaleLockFile();
}

} // namespace

QString lockFilePath()
{
    if (!overridePath.isEmpty())
        return overridePath;
    return QDir(detail::defaultLockFolder()).filePath(kLockName);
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

QString lockProblem()
{
    return problem;
}

bool anotherCopyRunning()
{
    return takeSingleCopyLock() == LockResult::AnotherCopy;
}

LockResult takeSingleCopyLock()
{
    if (lock)
        return LockResult::Taken;
    problem.clear();
    const QString path = lockFilePath();
    const QString folder = lockFolder();
    if (overridePath.isEmpty() && !detail::makeDefaultLockFolder(folder))
        return LockResult::CannotCreate;
    if (const LockResult checked = detail::checkLockPlace(folder, path, problem); checked != LockResult::Taken)
        return checked;

    auto candidate = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run, however long: its age never makes
    // it stale. A lock whose owner process is gone is stale, and tryLock
    // removes it by itself, so a crashed copy does not block a new start.
    candidate->setStaleLockTime(0);
    if (candidate->tryLock(0) || (leftByAnEarlierRun(*candidate) && candidate->tryLock(0))) {
        lock = std::move(candidate);
        return LockResult::Taken;
    }
    // Only a lock held by a live copy means another copy; any other failure
    // is the lock file that could not be made.
    return candidate->error() == QLockFile::LockFailedError ? LockResult::AnotherCopy : LockResult::CannotCreate;
}

} // namespace app
