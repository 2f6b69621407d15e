// SPDX-License-Identifier: GPL-3.0-or-later
// Where the single-copy lock lives and what makes its folder safe: on Linux
// (single_copy_posix.cpp) $XDG_RUNTIME_DIR or the state folder, checked
// from / down; on Windows (single_copy_windows.cpp) the user's own local
// application data folder, which only that user (and the system) may use.
#pragma once

#include "app/single_copy.h"

#include <QString>

namespace app::detail {

// The folder of the lock when tests have not pointed it elsewhere.
QString defaultLockFolder();
// Makes the default folder when it has to be made (the state folder, the
// local application data folder); false when it cannot be.
bool makeDefaultLockFolder(const QString& folder);
// Whether the lock file at lockPath may be made in, or taken from, folder:
// Taken when it may, NotSafe with problem set to one or two sentences,
// CannotCreate when there is no such folder.
LockResult checkLockPlace(const QString& folder, const QString& lockPath, QString& problem);

} // namespace app::detail
