// SPDX-License-Identifier: GPL-3.0-or-later
// The journal leaving the program: the user's entries exported to one file
// (HTML, Markdown or plain text), and the shown entry printed or saved as a
// PDF file. Every file written here holds the user's private text
// unscrambled: it is written whole or not at all (QSaveFile) and is readable
// by its owner only (mode 600).
#pragma once

#include "screens/entries/journal.h"

#include <QString>

class QSaveFile;

namespace store { class Database; }

namespace entries {

// "Export My Journal…": the save dialog (type and file), the date range, the
// progress dialog with Cancel, the file, and a message that says how it went.
// Throws store::StoreError when the entries cannot be read.
void exportMyJournal(store::Database& db, const QString& user);

// "Print Entry…": the print dialog, then the entry on the chosen printer.
void printEntry(const JournalEntry& entry);

// "Save Entry as PDF…": the save dialog, then the entry as a PDF file.
void saveEntryAsPdf(const JournalEntry& entry);

// Opens the save file for writing with mode 600 before any byte is written;
// false (and a message under the title) when it cannot be opened.
bool openPrivately(QSaveFile& file, const QString& title);

} // namespace entries
