// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's Journal menu: Previous and Next Entry, Find, Export,
// Print and Save as PDF, encrypting the journal and turning it back, and the
// written days marked in the calendar. See frmEntry.h. The menu is usable in
// search mode only.
#include "screens/entries/frmEntry.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/entries/entry_controls.h"
#include "screens/entries/journal_encryption.h"
#include "screens/entries/journal_output.h"
#include "store/journal_keys.h"
#include "store/private_file.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextCharFormat>

void frmEntry::buildJournalMenu(app::ScreenWindow& w)
{
    Controls& ui = *ui_;
    ui.mnuJournal = ui.mnuBar->addMenu(QStringLiteral("&Journal"));
    ui.mnuJournal->setObjectName(QStringLiteral("mnuJournal"));
    // Each item is named so that findChild can look it up later and is given its shortcut. It is
    // then recorded in journalActions, so that setJournalEnabled can switch every item at once.
    // handler is a member pointer, called on this when the action is triggered.
    auto addItem = [&](const char* name, const QString& text, const QKeySequence& keys, void (frmEntry::*handler)()) {
        QAction* a = ui.mnuJournal->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        // Associating the action with w as well as the menu makes its Qt::WindowShortcut apply
        // within w's window, not only where the menu is.
        w.addAction(a);
        QObject::connect(a, &QAction::triggered, &w, [this, handler] { (this->*handler)(); });
        ui.journalActions.push_back(a);
    };
    // Ctrl+PageUp and Ctrl+PageDown step to the nearest written day before or after the date
    // shown.
    addItem("mnuPrevious", QStringLiteral("Previous Entry"), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
            &frmEntry::mnuPrevious_Click);
    addItem("mnuNext", QStringLiteral("Next Entry"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), &frmEntry::mnuNext_Click);
    ui.mnuJournal->addSeparator();
    addItem("mnuFind", QStringLiteral("Find in My Entries…"), QKeySequence(Qt::CTRL | Qt::Key_F), &frmEntry::mnuFind_Click);
    addItem("mnuExport", QStringLiteral("Export My Journal…"), QKeySequence(Qt::CTRL | Qt::Key_E),
            &frmEntry::mnuExport_Click);
    ui.mnuJournal->addSeparator();
    addItem("mnuPrint", QStringLiteral("Print Entry…"), QKeySequence(Qt::CTRL | Qt::Key_P), &frmEntry::mnuPrint_Click);
    // Save as PDF, Encrypt and Stop Encrypting get an empty QKeySequence, so they have no
    // shortcut.
    addItem("mnuSavePdf", QStringLiteral("Save Entry as PDF…"), QKeySequence(), &frmEntry::mnuSavePdf_Click);
    ui.mnuJournal->addSeparator();
    // Encrypt and Stop Encrypting are both added here. showEncryptionItems then hides whichever
    // one does not match the key currently held.
    addItem("mnuEncrypt", QStringLiteral("Encrypt My Journal…"), QKeySequence(), &frmEntry::mnuEncrypt_Click);
    addItem("mnuStopEncrypting", QStringLiteral("Stop Encrypting My Journal…"), QKeySequence(),
            &frmEntry::mnuStopEncrypting_Click);
    // Visibility is refreshed on aboutToShow, so a key gained or dropped since the last opening is
    // reflected the next time the menu opens. The direct call below sets the items for the first
    // display.
    QObject::connect(ui.mnuJournal, &QMenu::aboutToShow, &w, [this] { showEncryptionItems(); });
    showEncryptionItems();
    // The menu bar owns lblStatus. goToWrittenDay writes its "No earlier/later entry" notes there,
    // and pickDate clears them.
    ui.lblStatus = new QLabel(ui.mnuBar);
    ui.lblStatus->setObjectName(QStringLiteral("lblStatus"));
    ui.lblStatus->setContentsMargins(0, 0, 8, 0);
    ui.mnuBar->setCornerWidget(ui.lblStatus, Qt::TopRightCorner);
}

// Every handler in this menu, and pickDate, returns early when this is false. It requires both a
// loaded journal and an enabled date picker.
bool frmEntry::journalUsable() const
{
    return isLoaded() && ui_->dtpDate->isEnabled();
}

// Enables or disables, together, the menu, its title action, each recorded item and the find
// window when one exists. A disabled action cannot fire through its shortcut either.
void frmEntry::setJournalEnabled(bool enabled)
{
    ui_->mnuJournal->setEnabled(enabled);
    ui_->mnuJournal->menuAction()->setEnabled(enabled);
    for (QAction* a : ui_->journalActions)
        a->setEnabled(enabled);
    if (ui_->findWindow)
        ui_->findWindow->setEnabled(enabled);
}

// Any status note is cleared first. Setting the date already shown would not change the picker and
// so would not raise its change, so in that case dtpDate_Change is called directly to reload the
// day.
void frmEntry::pickDate(const QDate& date)
{
    if (!journalUsable())
        return;
    ui_->lblStatus->clear();
    if (ui_->dtpDate->date() == date)
        dtpDate_Change();
    else
        ui_->dtpDate->setDate(date);  // raises dtpDate_Change, as a pick in the picker does
}

void frmEntry::MarkWrittenDays()
{
    if (!isLoaded())
        return;
    // The month looked up is the one the calendar popup is showing, which need not be the month of
    // the selected date.
    QCalendarWidget* calendar = ui_->dtpDate->calendarWidget();
    const std::vector<QDate> days = entries::writtenDays(*app::shared().SharedDatabase, app::shared().CurrentUser,
                                                         calendar->yearShown(), calendar->monthShown());
    // markedDays_ holds exactly the dates bolded last time, so their formats are reset to the
    // default before the new days are bolded. Without this, days from a month shown earlier, or
    // from deleted entries, would stay bold. Example: after showing a month with the 3rd and 9th
    // bold, moving to the next month clears those two days first.
    for (const QDate& d : markedDays_)
        calendar->setDateTextFormat(d, QTextCharFormat());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const QDate& d : days)
        calendar->setDateTextFormat(d, bold);
    // Kept so that the next call can undo exactly these formats.
    markedDays_ = days;
}

// Called after entries change. It refreshes the bold days, and reloads the find window's results
// only when that window is visible.
void frmEntry::journalChanged()
{
    MarkWrittenDays();
    if (ui_->findWindow && ui_->findWindow->isVisible())
        ui_->findWindow->reload();
}

void frmEntry::goToWrittenDay(bool earlier)
{
    if (!journalUsable())
        return;
    // The store is asked for the closest written date strictly before or after the date shown, so
    // the day shown is never returned itself.
    const std::optional<QDate> day =
        entries::nearestWrittenDay(*app::shared().SharedDatabase, app::shared().CurrentUser, ui_->dtpDate->date(),
                                   earlier ? entries::Direction::Earlier : entries::Direction::Later);
    if (!day) {
        // Said, not beeped: the date stays where it is.
        ui_->lblStatus->setText(earlier ? QStringLiteral("No earlier entry.") : QStringLiteral("No later entry."));
        return;
    }
    // pickDate clears any earlier note and loads the day that was found.
    pickDate(*day);
}

void frmEntry::mnuPrevious_Click()
{
    app::guarded([this] { goToWrittenDay(true); });
}

void frmEntry::mnuNext_Click()
{
    app::guarded([this] { goToWrittenDay(false); });
}

void frmEntry::mnuFind_Click()
{
    app::guarded([this] {
        if (!journalUsable())
            return;
        // The find window is created on first use and reused after that. Its first callback builds
        // a search of the shared database for the current user and the given text. Its second
        // callback takes a picked result to its date.
        if (!ui_->findWindow) {
            ui_->findWindow = new entries::FindWindow(
                window(),
                [](const QString& text, entries::RecentEntries* recent) {
                    return std::make_unique<entries::EntrySearch>(app::shared().SharedDatabase,
                                                                  app::shared().CurrentUser, text, recent);
                },
                [this](const QDate& d) { app::guarded([this, d] { pickDate(d); }); });
        }
        ui_->findWindow->open();
    });
}

void frmEntry::mnuExport_Click()
{
    app::guarded([this] {
        // The export reads the current user's entries from the database, not from the screen.
        if (journalUsable())
            entries::exportMyJournal(*app::shared().SharedDatabase, app::shared().CurrentUser);
    });
}

// Print and Save as PDF share this. The date, subject and body are taken from the screen's
// controls. When both the subject and the body are empty, a no-entry message is shown and output
// is never called.
void frmEntry::outputShownEntry(const QString& title, void (*output)(const entries::JournalEntry&))
{
    app::guarded([this, &title, output] {
        if (!journalUsable())
            return;
        const QString subject = ui_->txtSubject->text();
        const QString body = bodyText();
        if (subject.isEmpty() && body.isEmpty()) {
            sayNoEntry(QStringLiteral("print"), title);
            return;
        }
        output({ui_->dtpDate->date(), subject, body});
    });
}

void frmEntry::mnuPrint_Click()
{
    outputShownEntry(QStringLiteral("Print Entry"), entries::printEntry);
}

void frmEntry::mnuSavePdf_Click()
{
    outputShownEntry(QStringLiteral("Save Entry as PDF"), entries::saveEntryAsPdf);
}

namespace {

// Titles of the dialogs shown by the encryption steps and by the recovery-key saving.
const QString kEncryptTitle = QStringLiteral("Encrypt My Journal");
const QString kStopTitle = QStringLiteral("Stop Encrypting My Journal");
const QString kRecoveryTitle = QStringLiteral("Recovery Key");

// A database made before encrypted journals has no table for their keys,
// and the program never adds a table itself.
void sayUpgradeNeeded(const QString& title)
{
    // The database path is given with the platform's native separators inside the command the
    // message quotes.
    app::messageBox(QStringLiteral("This database has no place for journal keys yet: it was made by an earlier version "
                                   "of Scrivlo. Whoever looks after it can add that place, changing nothing else, "
                                   "with the command") +
                        app::kCrlf + app::kCrlf + QStringLiteral("scrivlo-admin upgrade ") +
                        QDir::toNativeSeparators(app::shared().SharedDatabase->path()) + app::kCrlf + app::kCrlf +
                        QStringLiteral("Nothing has been changed."),
                    title, app::Buttons::OK, app::Icon::Exclamation);
}

// The message for a conversion that ended without converting, or false when
// it was done.
bool sayNotDone(entries::Conversion outcome, const QString& title)
{
    // Done returns false and shows nothing. NoKeysTable shows the upgrade message. Every other
    // outcome shows its text here. Any true result means nothing was converted, and the caller
    // stops.
    QString text;
    switch (outcome) {
    case entries::Conversion::Done:
        return false;
    case entries::Conversion::NoKeysTable:
        sayUpgradeNeeded(title);
        return true;
    case entries::Conversion::Cancelled:
        text = QStringLiteral("Cancelled. Nothing has been changed.");
        break;
    case entries::Conversion::WrongPassword:
        text = QStringLiteral("That is not your password. Nothing has been changed.");
        break;
    case entries::Conversion::AlreadyEncrypted:
        text = QStringLiteral("Your journal is encrypted already. Nothing has been changed.");
        break;
    case entries::Conversion::NotEncrypted:
        text = QStringLiteral("Your journal is not encrypted. Nothing has been changed.");
        break;
    case entries::Conversion::NoSuchUser:
        text = QStringLiteral("The user \"%1\" is no longer in the database; another program may have deleted it.")
                   .arg(app::shared().CurrentUser) +
               app::kCrlf + QStringLiteral("Nothing has been changed.");
        break;
    }
    app::messageBox(text, title, app::Buttons::OK, app::Icon::Exclamation);
    return true;
}

// A progress dialog for a conversion of the user's entries, told of each
// slice; Cancel rolls the conversion back.
struct ConversionProgress {
    // The count of entries fills the %1 in the text. The dialog's maximum is never below 1; for
    // example, a total of 0 gives a maximum of 1.
    ConversionProgress(const QString& text, const QString& title, int total)
        : dialog(app::services().progressDialog(text.arg(total), title, std::max(total, 1)))
    {
    }
    // The callback sets the dialog's value, capped at that same maximum: for example, done 5 with
    // total 0 sets 1. It returns false once Cancel is pressed, which asks the conversion to stop.
    entries::KeepGoing keepGoing()
    {
        return [this](int done, int total) {
            dialog->setValue(std::min(done, std::max(total, 1)));
            return !dialog->wasCanceled();
        };
    }
    // The dialog lives exactly as long as this object. Callers open it in an inner scope, so it is
    // gone before any message that follows.
    std::unique_ptr<app::Progress> dialog;
};

// The recovery key in a file of its own, private from its first byte.
void saveRecoveryKey(const QString& user, const QString& keyText)
{
    const app::SaveFileAnswer chosen = app::services().saveFileDialog(
        {QStringLiteral("Save Recovery Key"), QStringLiteral("Scrivlo recovery key.txt"),
         {QStringLiteral("Plain text (*.txt)")}});
    // When no path is chosen, nothing is created or written.
    if (chosen.path.isEmpty())
        return;
    // The file is made for the owner only. If openPrivately fails, this returns without writing
    // anything.
    store::NewPrivateFile file(chosen.path, store::FileSharing::OwnerOnly);
    if (!entries::openPrivately(file, kRecoveryTitle))
        return;
    const QByteArray text = (QStringLiteral("The recovery key of the Scrivlo journal of %1:\n\n").arg(user) + keyText +
                             QStringLiteral("\n\nIt opens the journal in place of a forgotten password. Keep it where "
                                            "nobody else can read it.\n"))
                                .toUtf8();
    // A short write or a failed placement discards the new file, leaving any file already at that
    // path as it was. The reason shown is the file's own error when it has one, otherwise the
    // device's.
    if (file.device().write(text) != text.size() || !file.putInPlace(store::NewPrivateFile::Placing::Replace)) {
        const QString why = file.errorString().isEmpty() ? file.device().errorString() : file.errorString();
        file.discard();
        app::messageBox(QStringLiteral("The file could not be written:") + app::kCrlf +
                            QDir::toNativeSeparators(chosen.path) + app::kCrlf + app::kCrlf + why + app::kCrlf +
                            app::kCrlf + QStringLiteral("Nothing was written; an earlier file of that name is unchanged."),
                        kRecoveryTitle, app::Buttons::OK, app::Icon::Exclamation);
        return;
    }
    app::messageBox(QStringLiteral("The recovery key has been saved to") + app::kCrlf +
                        QDir::toNativeSeparators(chosen.path) + app::kCrlf + app::kCrlf +
                        QStringLiteral("Only you can open the file. Keep it away from this computer, or print it and "
                                       "delete the file."),
                    kRecoveryTitle, app::Buttons::OK, app::Icon::Information);
}

} // namespace

void frmEntry::showEncryptionItems()
{
    // Returns at once when the controls have not been built yet.
    if (!ui_)
        return;
    // A journal with a key row can only be signed in to through its key, so
    // the key held tells which item applies without asking the database.
    const bool encrypted = app::shared().CurrentKey.has_value();
    // The items are found by the object names that buildJournalMenu gave them.
    if (QAction* a = ui_->mnuJournal->findChild<QAction*>(QStringLiteral("mnuEncrypt")))
        a->setVisible(!encrypted);
    if (QAction* a = ui_->mnuJournal->findChild<QAction*>(QStringLiteral("mnuStopEncrypting")))
        a->setVisible(encrypted);
}

void frmEntry::showRecoveryKey(const QString& keyText)
{
    const QString user = app::shared().CurrentUser;
    const app::Message shown{app::recoveryKeyMessage(user, keyText), kRecoveryTitle, app::Buttons::OK,
                             app::Icon::Information};
    // The dialog is shown again after each Save or Print, so the key can be saved and printed any
    // number of times. Only Close leaves the loop. Each save or print runs in its own app::guarded
    // call, so one that fails still returns here.
    for (;;) {
        switch (app::keyServices().recoveryKeyDialog(shown)) {
        case app::RecoveryKeyChoice::Close:
            return;
        case app::RecoveryKeyChoice::Save:
            app::guarded([&] { saveRecoveryKey(user, keyText); });
            break;
        case app::RecoveryKeyChoice::Print:
            // Printed as an entry of today would be: the date, a subject and
            // the key; a printout to a file is private as an entry's is.
            app::guarded([&] {
                entries::printEntry({app::services().today(), QStringLiteral("Recovery key of the journal of ") + user,
                                     keyText + QStringLiteral("\n\nIt opens the journal in place of a forgotten "
                                                              "password. Keep it where nobody else can read it.")});
            });
            break;
        }
    }
}

// Runs the full encryption, in this order: check that the database has a keys table, ask for the
// password, close the find window, and convert every entry under a progress dialog. On success it
// signs in again with the new key, swaps the menu items and shows the recovery key. Declining the
// password prompt returns with nothing changed.
void frmEntry::encryptMyJournal()
{
    if (!journalUsable())
        return;
    app::SharedValues& shared = app::shared();
    store::Database& db = *shared.SharedDatabase;
    if (!store::hasJournalKeys(db)) {
        sayUpgradeNeeded(kEncryptTitle);
        return;
    }
    const std::optional<QString> password = app::keyServices().passwordPrompt(
        {QStringLiteral("Encrypting stores every entry of your journal so that nobody can read or change it without "
                        "your password or the recovery key that Scrivlo shows you next, once. If you forget your "
                        "password and lose the recovery key, nobody can open your journal again: not you, not an "
                        "administrator.") +
             app::kCrlf + app::kCrlf + QStringLiteral("Type your password to encrypt your journal:"),
         kEncryptTitle});
    if (!password)
        return;
    // A search of the find window must not read the journal while it changes.
    if (ui_->findWindow)
        ui_->findWindow->close();
    // The progress dialog is scoped to the conversion, so it closes before sayNotDone or the
    // recovery key dialog appears.
    entries::Encryption done;
    {
        ConversionProgress progress(QStringLiteral("Encrypting %1 entries…"), kEncryptTitle,
                                    entries::entryCount(db, shared.CurrentUser));
        done = entries::encryptJournal(db, shared.CurrentUser, *password, progress.keepGoing(),
                                      entries::encryptionWrapLimits());
    }
    if (sayNotDone(done.outcome, kEncryptTitle))
        return;
    // Signing in again with the new key makes later entry reads and writes use it, through
    // journalKeyOf.
    shared.signIn(shared.CurrentUser, std::move(done.key));
    showEncryptionItems();
    // The recovery text comes from this conversion alone; it is shown here and kept nowhere else
    // in this code.
    showRecoveryKey(done.recoveryText);
}

// Follows encryptMyJournal, adding a Yes/No confirmation after the password whose default answer
// is No. On success the user is signed in with no key, so entries saved afterwards are stored
// scrambled rather than sealed.
void frmEntry::stopEncryptingMyJournal()
{
    if (!journalUsable())
        return;
    app::SharedValues& shared = app::shared();
    store::Database& db = *shared.SharedDatabase;
    if (!store::hasJournalKeys(db)) {
        sayUpgradeNeeded(kStopTitle);
        return;
    }
    const std::optional<QString> password = app::keyServices().passwordPrompt(
        {QStringLiteral("Type your password to stop encrypting your journal:"), kStopTitle});
    if (!password)
        return;
    if (app::messageBox(QStringLiteral("Your entries will be stored unencrypted again, the way Scrivlo stores every "
                                       "other journal: anyone who may open the database can read them, and your "
                                       "recovery key will open nothing.") +
                            app::kCrlf + app::kCrlf + QStringLiteral("Stop encrypting your journal?"),
                        kStopTitle, app::Buttons::YesNo, app::Icon::Question, app::Answer::No) != app::Answer::Yes)
        return;
    if (ui_->findWindow)
        ui_->findWindow->close();
    // As with encryption, the progress dialog closes at the end of this block, before any message.
    entries::Conversion outcome;
    {
        ConversionProgress progress(QStringLiteral("Decrypting %1 entries…"), kStopTitle,
                                    entries::entryCount(db, shared.CurrentUser));
        outcome = entries::stopEncrypting(db, shared.CurrentUser, *password, progress.keepGoing());
    }
    if (sayNotDone(outcome, kStopTitle))
        return;
    shared.signIn(shared.CurrentUser, std::nullopt);
    showEncryptionItems();
    app::messageBox(QStringLiteral("Your journal is no longer encrypted."), kStopTitle, app::Buttons::OK,
                    app::Icon::Information);
}

void frmEntry::mnuEncrypt_Click()
{
    app::guarded([this] { encryptMyJournal(); });
}

void frmEntry::mnuStopEncrypting_Click()
{
    app::guarded([this] { stopEncryptingMyJournal(); });
}
