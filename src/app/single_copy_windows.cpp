// SPDX-License-Identifier: GPL-3.0-or-later
// The single-copy lock's folder on Windows; see single_copy_folder.h.
#include "app/single_copy_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace app::detail {

// "Scrivlo" in the user's local application data folder (%LOCALAPPDATA%),
// which Windows gives each user for themselves alone.
QString defaultLockFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/Scrivlo"));
}

bool makeDefaultLockFolder(const QString& folder)
{
    return QDir().mkpath(folder);
}

LockResult checkLockPlace(const QString& folder, const QString& lockPath, QString& problem)
{
    const QFileInfo dir(folder);
    if (!dir.exists() && !dir.isSymLink())
        return LockResult::CannotCreate;
    // A link or junction could lead to a folder that someone else controls.
    if (dir.isSymLink() || dir.isJunction())
        problem = QStringLiteral("The folder is a symbolic link.");
    else if (!dir.isDir())
        problem = QStringLiteral("That name is a file, not a folder.");
    else if (const QFileInfo file(lockPath); file.isSymLink())
        problem = QStringLiteral("The lock file in it is a symbolic link.");
    else if (file.exists() && !file.isFile())
        problem = QStringLiteral("The lock file's name in it is taken by something that is not a file.");
    else
        return LockResult::Taken;
    return LockResult::NotSafe;
}

} // namespace app::detail
