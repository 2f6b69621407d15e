// SPDX-License-Identifier: GPL-3.0-or-later
// The single-copy rule: a lock file in a folder of the user's own, keyed to
// the program, held for the whole run. A lock left by a copy that crashed is
// recognised as stale and does not block a new start.
//
// The folder is $XDG_RUNTIME_DIR when it is the user's own with mode 700;
// otherwise "scrivlo" under $XDG_STATE_HOME (or ~/.local/state), made with
// mode 700. Never a folder that other users share, such as /tmp: there
// another user could make the lock file (or the folder) first and so keep
// the program from starting. The folder, every folder above it and a lock
// file already in it are checked before use: only this user (and the
// administrator) may be able to change them.
#pragma once

#include <QString>

namespace app {

enum class LockResult {
    Taken,          // this run holds the lock
    AnotherCopy,    // another running copy holds it
    CannotCreate,   // the lock file cannot be made: its folder cannot be made or written
    NotSafe,        // another user could change the folder or the lock file: lockProblem() says how
};

// Takes the lock for this run (Taken also when it already holds it).
LockResult takeSingleCopyLock();
// True when another running copy holds the lock; otherwise this run takes it.
bool anotherCopyRunning();
// The folder the lock file is made in.
QString lockFolder();
QString lockFilePath();
// After NotSafe: what is wrong with the folder, one or two sentences.
QString lockProblem();
// Tests point the lock elsewhere (an empty path: back to the usual folder),
// and let go of it between cases.
void setLockFilePath(const QString& path);
void releaseSingleCopyLock();

} // namespace app
