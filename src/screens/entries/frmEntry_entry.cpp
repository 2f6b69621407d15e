// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's picked date: the search that shows its entry, the three
// modes, and Add, Edit, Accept, Delete and Cancel. See frmEntry.h.
//
// Every statement is assembled in SqlText and opened into SharedRecordset.
// The handlers do their database work before they change the screen, so that
// a failed statement or write (reported by app::guarded) leaves the screen in
// its mode with whatever was typed still in the boxes.
#include "screens/entries/frmEntry.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/entries/entry_controls.h"
#include "store/store_error.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <optional>

namespace {

using app::Buttons;
using app::Icon;
using entries::EntryTexts;

const QString kSearchCaption = QStringLiteral("Entry Database [Search Mode]");
const QString kAddCaption = QStringLiteral("Entry Database [Add New Entry Mode]");
const QString kEditCaption = QStringLiteral("Entry Database [Edit Entry Mode]");
const QString kSubjectLocked = QStringLiteral("2) Subject (Locked)");
const QString kEntryLocked = QStringLiteral("3) Entry (Locked)");
const QString kSubjectOpen = QStringLiteral("2) Subject");
const QString kEntryOpen = QStringLiteral("3) Entry");

// The statements on the picked date's entry, less their condition: its texts,
// the whole row, and the row's key.
const QString kSelectTexts = QStringLiteral("SELECT Username, [Date], Subject, Entry From Entry");
const QString kSelectRow = QStringLiteral("Select * from entry");
const QString kSelectKey = QStringLiteral("SELECT Username, [Date] From Entry");

// The signed-in user's row of the date: its subject and body as the boxes
// show them.
EntryTexts shownTexts(const store::Recordset& row, const QDate& date)
{
    return entries::shownTexts(
        row.field(QStringLiteral("subject")), row.field(QStringLiteral("Entry")), app::shared().CurrentUser, date,
        [] { return QStringLiteral("stored for this date"); }, QStringLiteral("The entry can still be deleted."));
}

// The typed subject and body as the signed-in user's entry of the date stores
// them; nothing, after a message naming the box, when either holds a
// character the code page has no code for.
std::optional<EntryTexts> textsForStoring(const EntryTexts& typed, const QDate& date, const QString& title)
{
    if (!app::checkAnsi(typed.subject, QStringLiteral("subject"), title) ||
        !app::checkAnsi(typed.body, QStringLiteral("entry"), title))
        return std::nullopt;
    return entries::storedTexts(typed, app::shared().CurrentUser, date);
}

// Puts the stored texts into the row being added or edited and writes it. A
// failed write is cancelled, so the recordset is left as it was, and passed on.
void writeTexts(store::Recordset& row, const EntryTexts& stored)
{
    row.setField(QStringLiteral("subject"), stored.subject);
    row.setField(QStringLiteral("Entry"), stored.body);
    try {
        row.update();
    } catch (const store::StoreError&) {
        row.cancelUpdate();
        throw;
    }
}

} // namespace

// Locked boxes show their text, which can be selected, copied and scrolled
// with the mouse and the keyboard, but not changed.
void frmEntry::setLocked(bool locked)
{
    ui_->txtSubject->setReadOnly(locked);
    ui_->txtEntry->setReadOnly(locked);
    if (locked)
        ui_->txtEntry->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

store::Recordset& frmEntry::openPickedDate(const QString& selectFrom)
{
    app::SharedValues& s = app::shared();
    s.SqlText = selectFrom + entries::dateCondition(s.CurrentUser, ui_->dtpDate->date());
    return s.openShared(s.SqlText);
}

QString frmEntry::bodyText() const
{
    // The raw text keeps every character (the plain-text form would turn a
    // no-break space into a space); block and line separators become "\n".
    QString text = ui_->txtEntry->document()->toRawText();
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xfdd0 || u == 0xfdd1)
            c = u'\n';
    }
    return text;
}

void frmEntry::dtpDate_Change()
{
    app::guarded([this] { SearchDate(); });
}

void frmEntry::SearchDate()
{
    if (!isLoaded())
        return;
    EntryTexts shown;
    try {
        store::Recordset& rs = openPickedDate(kSelectTexts);
        if (rs.recordCount() >= 1)
            shown = shownTexts(rs, ui_->dtpDate->date());
        rs.close();
    } catch (...) {
        // The boxes never go on showing another date's entry.
        ui_->txtSubject->clear();
        ui_->txtEntry->clear();
        throw;
    }
    app::setBoxText(ui_->txtSubject, shown.subject);
    ui_->txtEntry->setPlainText(shown.body);
}

void frmEntry::RestoreSetting()
{
    if (!isLoaded())
        return;
    enterSearchMode();
    SearchDate();
}

// The two changes of mode keep their steps in this order: a button that has
// the focus passes it, as it is disabled, to the next control still enabled.
void frmEntry::enterSearchMode()
{
    ui_->lblTitle->setText(kSearchCaption);
    ui_->lblSubject->setText(kSubjectLocked);
    ui_->lblEntry->setText(kEntryLocked);
    ui_->txtSubject->clear();
    ui_->txtEntry->clear();
    setLocked(true);
    ui_->cmdAdd->setEnabled(true);
    ui_->cmdEdit->setEnabled(true);
    ui_->cmdDelete->setEnabled(true);
    ui_->cmdAccept->setEnabled(false);
    ui_->cmdAccept->setDefault(false);
    ui_->cmdCancel->setEnabled(false);
    ui_->cmdReturn->setEnabled(true);
    ui_->dtpDate->setEnabled(true);
    setJournalEnabled(true);
}

void frmEntry::openForTyping(const QString& caption)
{
    ui_->dtpDate->setEnabled(false);
    setJournalEnabled(false);
    ui_->lblSubject->setText(kSubjectOpen);
    ui_->lblEntry->setText(kEntryOpen);
    ui_->lblTitle->setText(caption);
    ui_->cmdEdit->setEnabled(false);
    ui_->cmdDelete->setEnabled(false);
    ui_->cmdAdd->setEnabled(false);
    ui_->cmdReturn->setEnabled(false);
    ui_->cmdAccept->setEnabled(true);
    ui_->cmdCancel->setEnabled(true);
    setLocked(false);
}

bool frmEntry::isTyping() const
{
    return isLoaded() && ui_->cmdAccept->isEnabled();
}

void frmEntry::cmdCancel_Click()
{
    app::guarded([this] {
        // The typed text is thrown away, and its draft with it.
        dropDraft();
        RestoreSetting();
    });
}

void frmEntry::cmdAdd_Click()
{
    app::guarded([this] {
        store::Recordset& rs = openPickedDate(kSelectRow);
        if (rs.recordCount() == 1) {
            app::messageBox(QStringLiteral("There is already an entry for this date.") + app::kCrlf +
                                QStringLiteral("Please change the date."),
                            QStringLiteral("Save Error"), Buttons::OK, Icon::Exclamation);
            return;
        }
        enterAddMode();
    });
}

void frmEntry::enterAddMode()
{
    EntryAction = entries::EntryAction::Add;
    typingStart_ = {};
    typingHasDraft_ = false;
    openForTyping(kAddCaption);
    ui_->txtSubject->clear();
    ui_->txtEntry->clear();
    ui_->txtSubject->setFocus();
}

void frmEntry::cmdEdit_Click()
{
    app::guarded([this] {
        store::Recordset& rs = openPickedDate(kSelectTexts);
        if (rs.recordCount() == 0) {
            sayNoEntry(QStringLiteral("edit"), QStringLiteral("Edit Error"));
            return;
        }
        // The text to edit is the entry as stored now, read by this very
        // statement: a search that failed, or a change made meanwhile by
        // another program, must not be written back over the entry.
        enterEditMode(shownTexts(rs, ui_->dtpDate->date()));
    });
}

void frmEntry::enterEditMode(const EntryTexts& current)
{
    EntryAction = entries::EntryAction::Edit;
    typingStart_ = current;
    typingHasDraft_ = false;
    openForTyping(kEditCaption);
    if (ui_->txtSubject->text() != current.subject)
        app::setBoxText(ui_->txtSubject, current.subject);
    if (bodyText() != current.body)
        ui_->txtEntry->setPlainText(current.body);
    // Disabling the button that was pressed passes the focus on, and a
    // line box that receives it that way selects all of its text: the
    // first key typed would then replace the whole stored subject. In
    // edit mode what is typed is added at the end of the subject.
    ui_->txtSubject->end(false);
}

void frmEntry::startTypingOnPickedDate()
{
    store::Recordset& rs = openPickedDate(kSelectTexts);
    if (rs.recordCount() == 0)
        enterAddMode();
    else
        enterEditMode(shownTexts(rs, ui_->dtpDate->date()));
}

void frmEntry::sayNoEntry(const QString& action, const QString& title)
{
    app::messageBox(QStringLiteral("There is no entry to %1 for the current selected date.").arg(action) + app::kCrlf +
                        app::kCrlf + QStringLiteral("Please select another date."),
                    title, Buttons::OK, Icon::Exclamation);
}

void frmEntry::cmdAccept_Click()
{
    app::guarded([this] {
        switch (EntryAction) {
        case entries::EntryAction::Add:
            acceptAdd();
            break;
        case entries::EntryAction::Edit:
            acceptEdit();
            break;
        case entries::EntryAction::None:
            break;
        }
    });
}

void frmEntry::acceptAdd()
{
    // Stores the boxes as a new entry: only what was typed in add mode.
    Q_ASSERT_X(EntryAction == entries::EntryAction::Add && isTyping(), "frmEntry::acceptAdd", "not in add mode");
    store::Recordset& rs = openPickedDate(kSelectRow);
    const EntryTexts typed{ui_->txtSubject->text(), entries::storedLineBreaks(bodyText())};
    const QString title = QStringLiteral("Add Entry");
    if (typed.subject.isEmpty() || typed.body.isEmpty()) {
        app::messageBox(QStringLiteral("Please add both a Subject and an Entry."), title, Buttons::OK, Icon::Exclamation);
        return;
    }
    const std::optional<EntryTexts> stored = textsForStoring(typed, ui_->dtpDate->date(), title);
    if (!stored)
        return;

    rs.addNew();
    rs.setField(QStringLiteral("Date"), ui_->dtpDate->date());
    rs.setField(QStringLiteral("Username"), app::shared().CurrentUser);
    try {
        writeTexts(rs, *stored);
    } catch (const store::StoreError& e) {
        if (e.kind() == store::ErrorKind::Duplicate)
            throw store::StoreError(
                e.kind(), QStringLiteral("There is already an entry for this date: another program stored one while you were "
                                         "typing. Nothing has been saved, and your text is still in the boxes.") +
                              app::kCrlf + QStringLiteral("Press Cancel to see the stored entry."));
        throw;
    }
    rs.close();
    dropDraft();

    app::messageBox(QStringLiteral("New Entry Added!") + app::kCrlf + app::kCrlf + QStringLiteral("Subject: ") + typed.subject,
                    QStringLiteral("Add Entry Successful"), Buttons::OK, Icon::None);
    RestoreSetting();
    journalChanged();
}

void frmEntry::acceptEdit()
{
    // Writes the boxes over the stored entry: only what was edited in edit
    // mode.
    Q_ASSERT_X(EntryAction == entries::EntryAction::Edit && isTyping(), "frmEntry::acceptEdit", "not in edit mode");
    store::Recordset& rs = openPickedDate(kSelectRow);
    const std::optional<EntryTexts> stored =
        textsForStoring({ui_->txtSubject->text(), entries::storedLineBreaks(bodyText())}, ui_->dtpDate->date(),
                        QStringLiteral("Edit Entry"));
    if (!stored)
        return;
    if (rs.recordCount() == 0)
        throw store::StoreError(store::ErrorKind::NoCurrentRecord,
                                QStringLiteral("The entry for this date was deleted by another program while you were "
                                               "editing it, so your changes cannot be saved. Your text is still in the boxes."));

    rs.edit();
    writeTexts(rs, *stored);
    rs.close();
    dropDraft();
    RestoreSetting();
    journalChanged();
}

void frmEntry::cmdDelete_Click()
{
    app::guarded([this] {
        store::Recordset& rs = openPickedDate(kSelectKey);
        if (rs.recordCount() == 0) {
            sayNoEntry(QStringLiteral("delete"), QStringLiteral("Edit Error"));
            return;
        }
        const app::Answer answer =
            app::messageBox(QStringLiteral("Are you sure you want to delete this entry.") + app::kCrlf + app::kCrlf +
                                QStringLiteral("After you confirm delete there would be no way to retrieve it."),
                            QStringLiteral("Delete Entry"), Buttons::YesNo, Icon::Exclamation, app::Answer::Yes);
        if (answer != app::Answer::Yes)
            return;
        store::Recordset& again = openPickedDate(kSelectKey);
        // Another program may have deleted it while the question was open;
        // then there is nothing left to delete.
        if (again.recordCount() != 0)
            again.deleteCurrent();
        again.close();
        SearchDate();
        journalChanged();
    });
}

