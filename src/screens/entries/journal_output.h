// SPDX-License-Identifier: GPL-3.0-or-later
// The journal leaving the program: the user's entries exported to one file
// (HTML, Markdown or plain text), and the shown entry printed or saved as a
// PDF file. Every file written here holds the user's private text
// unscrambled: it is made under a temporary name, readable and writable by its
// owner only (mode 600) from its first byte, and takes its name in one rename
// once it is written whole (store::NewPrivateFile); nothing is left otherwise.
#pragma once

#include "screens/entries/journal.h"

#include <QString>

#include <functional>

namespace store {
class Database;
class NewPrivateFile;
} // namespace store

namespace entries {

// "Export My Journal…": the save dialog (type and file), the date range, the
// progress dialog with Cancel, the file, and a message that says how it went.
// Throws store::StoreError when the entries cannot be read.
void exportMyJournal(store::Database& db, const QString& user);

// "Print Entry…": the print dialog, then the entry on the chosen printer; a
// printer that prints to a file writes a private file as above.
void printEntry(const JournalEntry& entry);

// "Save Entry as PDF…": the save dialog, then the entry as a PDF file.
void saveEntryAsPdf(const JournalEntry& entry);

// Makes the new file (mode 600 from its creation); false (and a message under
// the title) when it cannot be made.
bool openPrivately(store::NewPrivateFile& file, const QString& title);

// Test seam: called when a file's whole content is written and it does not
// stand under its name yet, so that a test can look at the folder then.
std::function<void()>& fileBeingWrittenHook();

} // namespace entries
