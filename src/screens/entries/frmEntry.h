// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen: the signed-in user picks a date and reads the one entry
// stored for it, adds an entry for a date that has none, or edits or deletes
// the entry of the picked date. The screen is in one of three modes (search,
// add, edit); the window is sizable and lays its controls out for its size.
//
// Its code stands in four files: frmEntry.cpp the window (building it, its
// layout and frame, loading, the way back to the menu), frmEntry_entry.cpp
// the picked date's entry (search, add, edit, delete and the modes),
// frmEntry_journal_menu.cpp the Journal menu, and frmEntry_drafts.cpp the
// drafts of what is typed in add and edit mode (see drafts.h). The controls are one
// frmEntry::Controls (entry_controls.h), built with the window and dropped
// with it.
#pragma once

#include "app/forms.h"
#include "screens/entries/drafts.h"
#include "screens/entries/journal.h"

#include <QDate>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
namespace store { class Recordset; }

namespace entries {

// What Accept will do.
enum class EntryAction { None, Add, Edit };

} // namespace entries

class frmEntry : public app::Screen {
    Q_OBJECT
public:
    frmEntry();
    ~frmEntry() override;

    void Form_Load() override;
    void Form_Resize() override;
    bool Form_QueryUnload() override;
    // The window keeps the outer size its layout gave it: the client area
    // gives way to the new frame, and the controls are laid out again.
    void frameChanged() override;

    void dtpDate_Change();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdAccept_Click();
    void cmdDelete_Click();
    void cmdCancel_Click();
    void cmdReturn_Click();

    // The "Journal" menu.
    void mnuPrevious_Click();
    void mnuNext_Click();
    void mnuFind_Click();
    void mnuExport_Click();
    void mnuPrint_Click();
    void mnuSavePdf_Click();
    void mnuEncrypt_Click();
    void mnuStopEncrypting_Click();

    // Marks in bold, in the date picker's calendar, the days of the month it
    // shows that have an entry of the user.
    void MarkWrittenDays();

    // Fills the two boxes from the stored entry of the picked date, or
    // empties them. Changes nothing else.
    void SearchDate();
    // Search mode, showing the stored entry of the picked date.
    void RestoreSetting();

    // The draft timer ran out: what is being typed is kept as a draft.
    void tmrDraft_Timer();
    // How long typing must pause before the text is kept as a draft.
    static constexpr int kDraftDelayMs = 2000;

    // Add or Edit: what Accept will do. None before the first Add or Edit,
    // and never cleared (Accept is disabled in search mode).
    entries::EntryAction EntryAction = entries::EntryAction::None;

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;

private:
    struct Controls;

    // ------------------------------------------------- frmEntry.cpp: the window
    // Shows the main menu and unloads this screen; stays when the main menu
    // could not be shown, so that a screen is always visible.
    void returnToMenu();
    // The height of the menu bar, above the area that holds the controls.
    int menuHeight() const;

    // ------------------------------- frmEntry_entry.cpp: the picked date's entry
    // Assembles selectFrom and the picked date's condition in SqlText and
    // opens it into SharedRecordset.
    store::Recordset& openPickedDate(const QString& selectFrom);
    // The body as shown, with "\n" line breaks and every character kept.
    QString bodyText() const;
    void setLocked(bool locked);
    // The controls as search mode has them (also as the window is built),
    // the boxes emptied.
    void enterSearchMode();
    // Add or edit mode, under the given title: the date fixed, the boxes open
    // for typing, Accept and Cancel the only buttons.
    void openForTyping(const QString& caption);
    // In add or edit mode: the boxes are open and Accept can be pressed.
    bool isTyping() const;
    // Add mode on the picked date: the boxes emptied, the focus in the
    // subject.
    void enterAddMode();
    // Edit mode on the picked date's entry, whose texts are `current`.
    void enterEditMode(const entries::EntryTexts& current);
    void acceptAdd();
    void acceptEdit();
    // "There is no entry to <action> for the current selected date.", under
    // the title.
    static void sayNoEntry(const QString& action, const QString& title);

    // ----------------------------------- frmEntry_journal_menu.cpp: the menu
    // Puts the Journal menu on the menu bar, its keys on the window.
    void buildJournalMenu(app::ScreenWindow& window);
    // The menu and its keys, usable in search mode only.
    void setJournalEnabled(bool enabled);
    // The date shown as if picked in the date picker.
    void pickDate(const QDate& date);
    // Previous or Next Entry.
    void goToWrittenDay(bool earlier);
    // The menu's commands run in search mode only: the date can be picked.
    bool journalUsable() const;
    // Print or Save as PDF: the entry of the picked date as the boxes show
    // it, given to output; a message under the title when the date has none.
    void outputShownEntry(const QString& title, void (*output)(const entries::JournalEntry&));
    // After an entry was added or deleted: the marks and an open find window
    // follow.
    void journalChanged();
    // Shows Encrypt My Journal… for a journal stored scrambled and Stop
    // Encrypting My Journal… for an encrypted one, never both.
    void showEncryptionItems();
    // Encrypting or turning back the signed-in user's journal, with a
    // progress dialog; see journal_encryption.h.
    void encryptMyJournal();
    void stopEncryptingMyJournal();
    // Shows a new recovery key until it is closed, saving or printing it on
    // request.
    void showRecoveryKey(const QString& keyText);

    // ------------------------------- frmEntry_drafts.cpp: drafts of the typing
    // The drafts of the signed-in user in this database, from the load on.
    void openDrafts();
    // A box changed: in add or edit mode the draft timer starts again.
    void textTyped();
    // Keeps what is being typed as a draft now (in add or edit mode); a
    // text back to what the mode began with needs none. Never asks anything.
    void saveDraft();
    // The draft of this typing goes: it was stored, or thrown away.
    void dropDraft();
    // Says which drafts of this user are left over and offers to restore or
    // discard each; a draft that cannot be read is named and set aside.
    void offerDrafts();
    // Add or edit mode on the draft's date, as fits what is stored there now,
    // with the draft's text in the boxes.
    void restoreDraft(const drafts::Draft& draft);
    // Add mode, or edit mode when the picked date has an entry; the boxes
    // as the mode starts them, and what the typing began with.
    void startTypingOnPickedDate();

    std::optional<drafts::DraftStore> draftStore_;
    QTimer* tmrDraft_ = nullptr;
    // What the boxes held when the mode began: the stored entry, or nothing.
    entries::EntryTexts typingStart_;
    // This typing has a draft on disk: written by it, or restored into it.
    bool typingHasDraft_ = false;
    // Set while the program itself fills the boxes.
    bool fillingBoxes_ = false;
    // The draft must be sealed with the journal key, held since the load.
    bool draftsSealed_ = false;

    // Every control of the loaded window; null while the screen is unloaded.
    std::unique_ptr<Controls> ui_;
    // The days marked bold in the calendar now.
    std::vector<QDate> markedDays_;

    // Set while the load puts today's date in the picker, which is not a
    // change made by the user.
    bool settingDate_ = false;
    // Set while the resize event changes the window's own size.
    bool resizing_ = false;
    // The outer size, in pixels, that the last layout was made for.
    QSize laidOutFor_;
};
