// SPDX-License-Identifier: GPL-3.0-or-later
// The single-copy rule: a lock file in the user's runtime (or temporary)
// folder, keyed to the program, held for the whole run. A lock left by a copy
// that crashed is recognised as stale and does not block a new start.
#pragma once

#include <QString>

namespace app {

enum class LockResult {
    Taken,          // this run holds the lock
    AnotherCopy,    // another running copy holds it
    CannotCreate,   // the lock file cannot be made: its folder cannot be written
};

// Takes the lock for this run (Taken also when it already holds it).
LockResult takeSingleCopyLock();
// True when another running copy holds the lock; otherwise this run takes it.
bool anotherCopyRunning();
// The folder the lock file is made in.
QString lockFolder();
QString lockFilePath();
// Tests point the lock elsewhere, and let go of it between cases.
void setLockFilePath(const QString& path);
void releaseSingleCopyLock();

} // namespace app
