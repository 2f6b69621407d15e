// SPDX-License-Identifier: GPL-3.0-or-later
// The layer under which the program opens its database files: SQLite's
// default VFS, passed through, with one change for the rollback journal.
//
// In the journal mode TRUNCATE (file_checks.cpp says why) a save is complete
// once SQLite has emptied the journal. With synchronous = FULL, SQLite then
// syncs the emptied journal, so that a power cut cannot bring its contents
// back and undo a save reported done. When only that sync fails, SQLite
// reports the save as failed, but the file holds it: the program would say
// that a change failed that is there (and a change tried again would go
// wrong: a password change would refuse the old password), and a power cut
// before the disk has the emptied journal would still undo it.
//
// So when the sync of an emptied journal fails, this layer writes back what
// the journal held before it was emptied (read just before): the journal is
// whole again, and the next reading of the file plays it back, which undoes
// the save that was reported as failed. It all happens while SQLite still
// holds the file's exclusive lock, so no other program sees the save in
// between. A journal is emptied only at the end of a save or of a rollback;
// a rollback played back a second time changes nothing more.
#pragma once

namespace store::detail {

// The name of the layer over SQLite's current default VFS, registered the
// first time it is asked for (one for each default that SQLite has had).
const char* journalLayerName();

} // namespace store::detail
