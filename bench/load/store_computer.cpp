// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated computer through the program's own store: each action opens
// the statements the screens' handlers open, in their order, into one
// recordset that each open replaces (as the screens' SharedRecordset), and
// writes through addNew/edit/update and deleteCurrent as they do. The
// statements' texts are the screens' own (frmLogin, frmMain, frmEntry).
#include "load_computers.h"

#include "crypto/clsMD5.h"
#include "screens/entries/entry_search.h"
#include "screens/entries/journal.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/journal_keys.h"
#include "store/store_error.h"

#include <stdexcept>

namespace load {

namespace {

// The entry screen's search selects the two texts as well as the key; dateCondition is appended to
// each of these three select texts.
const QString kSelectTexts = QStringLiteral("SELECT Username, [Date], Subject, Entry From Entry");
// All columns, so that addNew or edit on the result can set the date, user and both texts.
const QString kSelectRow = QStringLiteral("Select * from entry");
const QString kSelectKey = QStringLiteral("SELECT Username, [Date] From Entry");
// The find window's slice.
constexpr int kFindSlice = 64;

// A std::runtime_error, not a StoreError, so a broken premise reads apart from a failing
// statement.
[[noreturn]] void premiseFails(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

class StoreComputer final : public Computer {
public:
    // db_ is a shared_ptr because find hands it to EntrySearch as well.
    explicit StoreComputer(const QString& uri) : db_(store::Database::connect(uri)) {}

    // The order follows the screens: count Users, read the user's row, check for a password wrap,
    // compare the digest, then leave Entry open in shared_ with its index set.
    void signIn(const QString& user, const QString& password) override
    {
        // frmLogin's Form_Activate: is there any user at all?
        if (openShared(QStringLiteral("Users")).recordCount() == 0)
            premiseFails(QStringLiteral("no users"));
        shared_->close();
        // cmdLogin_Click: the typed user's row, its password checked.
        store::Recordset& rs = openShared(QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE "
                                                         "Users.Username ='") +
                                          store::doubledApostrophes(user) + QStringLiteral("';"));
        // No row means the name is unknown, so the MD5 comparison below never runs for a missing
        // user.
        if (rs.recordCount() == 0)
            premiseFails(QStringLiteral("no user ") + user);
        const QString storedName = rs.field(QStringLiteral("Username")).toString();
        const QString storedPassword = rs.field(QStringLiteral("Password")).toString();
        rs.close();
        // A journal with a password wrap is encrypted, and its texts are not the scrambled ones
        // this computer writes, so it throws before the password is checked.
        if (store::passwordWrapOf(*db_, storedName))
            premiseFails(QStringLiteral("an encrypted journal"));
        clsMD5 md5;
        // The hex digests are compared with letter case ignored, so a digest stored in upper or in
        // lower case matches.
        if (storedPassword.compare(md5.DigestStrToHexStr(password), Qt::CaseInsensitive) != 0)
            premiseFails(QStringLiteral("wrong password for ") + user);
        // frmMain's Form_Load: the entries' table with its index.
        openShared(QStringLiteral("Entry")).setIndex(QStringLiteral("PrimaryKey"));
    }

    // With no rows the result is 0 and the kept count is never read.
    int count(const QString& user) override
    {
        // frmMain::EntryCount, on a recordset of its own.
        const auto rs = db_->openRecordset(QStringLiteral("SELECT * From Entry WHERE Username = '") +
                                           store::doubledApostrophes(user) + QStringLiteral("'"));
        int n = rs->recordCount();
        if (n >= 1) {
            const std::optional<int> kept = keptEntryCount(user);
            // A kept count of, say, 40 wins over recordCount. A missing table, or a kept count of
            // 0, falls back to moving to the last row and reading recordCount again.
            if (kept && *kept >= 1) {
                n = *kept;
            } else {
                rs->moveLast();
                n = rs->recordCount();
            }
        }
        rs->close();
        return n;
    }

    bool pickDate(const QString& user, const QDate& date) override
    {
        // frmEntry::SearchDate.
        store::Recordset& rs = openPicked(kSelectTexts, user, date);
        const bool found = rs.recordCount() >= 1;
        if (found)
            shown(rs, user, date);
        rs.close();
        return found;
    }

    // One open checks that the date is empty and a second open writes. The texts are stored with
    // the program's line breaks and scrambled for this user and date.
    void add(const QString& user, const QDate& date, const Typed& typed) override
    {
        // cmdAdd_Click, then acceptAdd.
        if (openPicked(kSelectRow, user, date).recordCount() == 1)
            premiseFails(QStringLiteral("an entry where none was logged"));
        // This replaces the recordset of the check above, as the screen's handler reopens it.
        store::Recordset& rs = openPicked(kSelectRow, user, date);
        const entries::EntryTexts stored =
            entries::storedTexts({typed.subject, entries::storedLineBreaks(typed.body)}, user, date);
        rs.addNew();
        rs.setField(QStringLiteral("Date"), date);
        rs.setField(QStringLiteral("Username"), user);
        write(rs, stored);
        rs.close();
        afterChange(user, date);
    }

    void edit(const QString& user, const QDate& date, const Typed& typed) override
    {
        // cmdEdit_Click, then acceptEdit.
        store::Recordset& current = openPicked(kSelectTexts, user, date);
        if (current.recordCount() == 0)
            premiseFails(QStringLiteral("no entry to edit where one was logged"));
        shown(current, user, date);
        // The texts are shown, then the row is reopened for writing. A row that vanished between
        // the two opens throws rather than writing nothing.
        store::Recordset& rs = openPicked(kSelectRow, user, date);
        const entries::EntryTexts stored =
            entries::storedTexts({typed.subject, entries::storedLineBreaks(typed.body)}, user, date);
        if (rs.recordCount() == 0)
            premiseFails(QStringLiteral("the entry went while it was edited"));
        rs.edit();
        write(rs, stored);
        rs.close();
        afterChange(user, date);
    }

    void remove(const QString& user, const QDate& date) override
    {
        // cmdDelete_Click, the question answered Yes.
        if (openPicked(kSelectKey, user, date).recordCount() == 0)
            premiseFails(QStringLiteral("no entry to delete where one was logged"));
        // The count is read again because the row may go between the two opens, and deleteCurrent
        // is only called on a row that is there.
        store::Recordset& again = openPicked(kSelectKey, user, date);
        if (again.recordCount() != 0)
            again.deleteCurrent();
        again.close();
        afterChange(user, date);
    }

    int find(const QString& user, const QString& word) override
    {
        // Only the first step runs, reading at most kFindSlice entries, so the result lies between
        // 0 and 64.
        entries::EntrySearch search(db_, user, word);
        std::vector<entries::FoundEntry> found;
        search.step(kFindSlice, found);
        return int(found.size());
    }

private:
    // The old recordset is destroyed before the new one opens, so at most one shared recordset is
    // open at a time, and any reference a caller holds is dead after the next call.
    store::Recordset& openShared(const QString& source)
    {
        shared_.reset();
        shared_ = db_->openRecordset(source);
        return *shared_;
    }

    store::Recordset& openPicked(const QString& selectFrom, const QString& user, const QDate& date)
    {
        return openShared(selectFrom + entries::dateCondition(user, date));
    }

    // The decoded texts are thrown away; only the work of decoding them is part of the action.
    static void shown(const store::Recordset& rs, const QString& user, const QDate& date)
    {
        entries::shownTexts(rs.field(QStringLiteral("subject")), rs.field(QStringLiteral("Entry")), user, date,
                            [] { return QStringLiteral("stored for this date"); });
    }

    // A failed update is cancelled before the error is rethrown, so the recordset is not left
    // holding a half-written row.
    static void write(store::Recordset& rs, const entries::EntryTexts& stored)
    {
        rs.setField(QStringLiteral("subject"), stored.subject);
        rs.setField(QStringLiteral("Entry"), stored.body);
        try {
            rs.update();
        } catch (const store::StoreError&) {
            rs.cancelUpdate();
            throw;
        }
    }

    // RestoreSetting's search of the date, and the calendar's marks of its
    // month (journalChanged).
    void afterChange(const QString& user, const QDate& date)
    {
        // pickDate reopens and closes shared_, so nothing opened before afterChange is still open
        // after it.
        pickDate(user, date);
        entries::writtenDays(*db_, user, date.year(), date.month());
    }

    // frmMain's count as the file keeps it; the server has no such table.
    std::optional<int> keptEntryCount(const QString& user)
    {
        std::unique_ptr<store::Recordset> rs;
        try {
            rs = db_->openRecordset(QStringLiteral("SELECT Entries From EntryCounts WHERE Username = '") +
                                    store::doubledApostrophes(user) + QStringLiteral("'"));
        } catch (const store::StoreError& e) {
            if (e.kind() == store::ErrorKind::Statement || e.kind() == store::ErrorKind::MissingTable)
                return std::nullopt;
            throw;
        }
        const int n = rs->eof() ? 0 : rs->field(QStringLiteral("Entries")).toInt();
        rs->close();
        return n;
    }

    std::shared_ptr<store::Database> db_;
    // The single recordset that openShared replaces, and the last one opened by signIn stays here
    // until the next action.
    std::unique_ptr<store::Recordset> shared_;
};

} // namespace

std::unique_ptr<Computer> storeComputer(const QString& uri)
{
    return std::make_unique<StoreComputer>(uri);
}

// The subject is scrambled without a user or date, the same way the seed tools store texts, which
// is what the check after the run compares against.
QString storedSubject(const Typed& typed)
{
    return entries::scrambledTexts({typed.subject, entries::storedLineBreaks(typed.body)}).subject;
}

} // namespace load
