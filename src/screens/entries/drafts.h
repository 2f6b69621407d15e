// SPDX-License-Identifier: GPL-3.0-or-later
// Drafts: the subject and body being typed on the entry screen, kept outside
// the database so that a kill, a power cut or the end of the desktop session
// loses at most the last couple of seconds of typing.
//
// A draft belongs to this computer account: it lives in the account's state
// folder ($XDG_STATE_HOME/scrivlo, by default ~/.local/state/scrivlo; on
// Windows the program's local application data folder), a folder only the
// account may enter (0700), each draft a file only it may read (0600 from its
// first byte). It is keyed by the database (the file's canonical path or the
// server's address), the Scrivlo user (the folded name) and the date; the
// file name holds a BLAKE2b hash of the first two and the date. Its contents
// are protected as the user's entries are: scrambled the classic way for a
// journal stored that way, sealed with the journal key (XChaCha20-Poly1305)
// for an encrypted journal. Nothing of a draft is ever written to the
// database.
//
// Every draft is written whole: a new file in the same folder, synced,
// renamed over the old one, and the folder synced. A cut at any moment leaves
// the previous draft or the new one, never a part of either.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace crypto { class JournalKey; }
namespace store { class Database; }

namespace drafts {

// What was being typed for one date.
struct Draft {
    QDate date;
    // Typed in edit mode (over a stored entry), or in add mode.
    bool editing = false;
    // When it was typed (the last save), in UTC.
    QDateTime typedAt;
    QString subject;
    QString body;  // "\n" line breaks, as the body box has them
    bool operator==(const Draft&) const = default;
};

// A draft file that cannot be read: damaged, written by something else, or
// sealed with a journal key that is not the one in hand now.
struct UnreadableDraft {
    QDate date;
    QString path;
};

struct Listing {
    std::vector<Draft> drafts;  // in date order
    std::vector<UnreadableDraft> unreadable;
};

// The identity of a database for its drafts: the file's canonical path, or
// the server's address.
QString databaseIdentity(const store::Database& db);

// The drafts of one Scrivlo user in one database, in one folder.
class DraftStore {
public:
    DraftStore(QString folder, QString databaseId, const QString& user);

    // Writes the draft of its date in place of any earlier one. Protected
    // with the key when one is given, scrambled otherwise. False, with the
    // reason, when the folder or the file could not be written; an earlier
    // draft is then as it was.
    bool save(const Draft& draft, const crypto::JournalKey* key, QString* error = nullptr);
    // Removes the draft of the date, if there is one.
    void remove(const QDate& date);
    // The path of the draft file of a date (there or not).
    QString pathOf(const QDate& date) const;
    // The drafts of this user in this database; another user's or another
    // database's are never among them. A draft sealed with a key opens only
    // with that key; without it it is unreadable.
    Listing list(const crypto::JournalKey* key) const;
    // Removes what writes cut short (by a kill or a power cut) left in the
    // folder: never a draft, only the temporary files of unfinished writes.
    // The program alone writes there, so none of them is still being written.
    void removeUnfinishedWrites() const;
    // Renames an unreadable draft so that it is kept but not offered again;
    // the new path.
    QString setAside(const UnreadableDraft& draft) const;

private:
    QString folder_;
    QString databaseId_;
    QString foldedUser_;
    QString prefix_;  // the hash of database and user: the start of every file name
};

// The steps of writing a draft file, in order.
enum class WriteStep { Create, Write, Sync, Rename, SyncFolder };

// Test seam: called before each step of writing a draft. An exception thrown
// from it stops the writing right there, with nothing cleaned up, as a power
// cut would; nothing set: no call.
void setBeforeWriteStep(std::function<void(WriteStep)> hook);

// The name part that marks a temporary file of a write in progress.
inline constexpr char kTemporaryPrefix[] = ".draft-new-";

} // namespace drafts
