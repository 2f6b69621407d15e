// SPDX-License-Identifier: GPL-3.0-or-later
// A SQLite VFS for tests only: it wraps the default unix VFS and, for the
// files in one watched folder, counts the reads, writes, syncs and truncations,
// fails the n-th of a kind on request (once, or from then on, as a disk that
// stays full), and plays a power cut at the n-th sync point.
//
// Power cuts. The disk is taken to hold, for each file, what it held at that
// file's last completed sync; everything written since sits in the system's
// buffers and is lost when the power goes (or, for a torn write, only the
// first part of it reaches the disk). To know what to throw away, every write
// and truncation of a watched file keeps the bytes it replaced until the next
// sync of that file. Creating and deleting files are changes of the folder:
// a file created since the folder was last synced is gone after the cut, and
// one deleted since then comes back with its synced contents. The unix VFS
// syncs the folder after the first sync of a new journal, and after deleting
// a journal when asked to (the sync level EXTRA asks); both count as sync
// points here (no real fsync is made: the model decides what the disk holds).
// At the cut the files on disk are put into that state, and from
// then on every I/O of the watched folder fails, as on a machine that has
// stopped; reboot() brings the power back for a fresh opening.
//
// Installed as SQLite's default VFS, so the store uses it without knowing.
#pragma once

#include <QString>

namespace testing_support::fault_vfs {

enum class Call { Read, Write, Sync, Truncate };

struct Counts {
    int read = 0;
    int write = 0;
    int sync = 0;
    int truncate = 0;
    int syncPoints = 0;  // file syncs plus folder syncs of deletions
    int of(Call c) const;
};

// Registers the VFS as the default (once per process).
void install();

// Only files in this folder are counted, failed and cut.
void watch(const QString& folder);

// Counting starts at zero with each arm() and runs until disarm().
void arm();
void disarm();
Counts counts();

// The n-th call of that kind after arm() fails with rc (an SQLite result
// code); persistent: that call and every later one of the kind fail, until
// clearFaults().
void failAt(Call call, int n, int rc, bool persistent);
void clearFaults();
// How many calls were failed since the fault was set.
int faultsFired();

// What reaches the disk of the writes made since a file's last sync, in the
// order they were made: `eighths` eighths of them whole, then, when `tear`
// is set, the first half of the bytes of the next one. {0, false} drops
// them all; {8, false} keeps them all (they reached the disk, but the sync
// never said so).
struct Loss {
    int eighths = 0;
    bool tear = false;
};

// At the n-th sync point after arm() the power goes instead of that sync.
void powerCutAt(int n, Loss loss);
// The power goes now, between two calls.
void cutNow(Loss loss);
bool poweredOff();
// The power is back: faults and cut cleared, I/O passes again. Every
// connection of the watched folder must be closed before this.
void reboot();

const char* name(Call c);

} // namespace testing_support::fault_vfs
