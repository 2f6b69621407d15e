// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's drafts: what is typed in add or edit mode is kept in the
// account's drafts folder a moment after typing pauses, at once when the
// desktop session asks the program to save, and when the program closes
// while it is typing. Accept, once the entry is stored, and Cancel remove it.
// A draft left over is offered when the user next opens this screen. See
// drafts.h for where drafts live and how they are protected, frmEntry.h for
// the screen.
#include "screens/entries/frmEntry.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/entries/entry_controls.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

void frmEntry::openDrafts()
{
    const app::SharedValues& s = app::shared();
    draftStore_.reset();
    draftsSealed_ = s.CurrentKey.has_value();
    if (!s.SharedDatabase || s.CurrentUser.isEmpty())
        return;
    draftStore_.emplace(app::draftServices().folder(), drafts::databaseIdentity(*s.SharedDatabase), s.CurrentUser);
    // Asked once the screen stands on view, not while it is being loaded.
    QMetaObject::invokeMethod(
        window(), [this] { app::guarded([this] { offerDrafts(); }); }, Qt::QueuedConnection);
}

void frmEntry::textTyped()
{
    if (!fillingBoxes_ && tmrDraft_ && isTyping())
        tmrDraft_->start();
}

void frmEntry::tmrDraft_Timer()
{
    saveDraft();
}

void frmEntry::saveDraft()
{
    if (tmrDraft_)
        tmrDraft_->stop();
    if (!draftStore_ || !isTyping())
        return;
    const app::SharedValues& s = app::shared();
    // A sealed journal's text is never kept without its key (it has been
    // wiped as the program closes): the draft from the last pause stands.
    if (draftsSealed_ && !s.CurrentKey)
        return;
    // Nothing here may throw or ask: this runs while the desktop session
    // ends, and must neither hold it up nor cancel it.
    try {
        const QDate date = ui_->dtpDate->date();
        const entries::EntryTexts typed{ui_->txtSubject->text(), bodyText()};
        if (typed.subject == typingStart_.subject && typed.body == typingStart_.body) {
            // Back to what the mode began with: nothing to keep.
            if (typingHasDraft_)
                draftStore_->remove(date);
            typingHasDraft_ = false;
            return;
        }
        const drafts::Draft draft{date, EntryAction == entries::EntryAction::Edit,
                                  QDateTime::currentDateTimeUtc(), typed.subject, typed.body};
        QString why;
        if (draftStore_->save(draft, s.CurrentKey ? &*s.CurrentKey : nullptr, &why)) {
            typingHasDraft_ = true;
            if (ui_->lblStatus->property("draftProblem").toBool()) {
                ui_->lblStatus->clear();
                ui_->lblStatus->setProperty("draftProblem", false);
            }
        } else {
            ui_->lblStatus->setText(QStringLiteral("Your typing cannot be kept as a draft: %1").arg(why));
            ui_->lblStatus->setProperty("draftProblem", true);
        }
    } catch (const std::exception& e) {
        ui_->lblStatus->setText(QStringLiteral("Your typing cannot be kept as a draft: %1").arg(QString::fromUtf8(e.what())));
        ui_->lblStatus->setProperty("draftProblem", true);
    }
}

void frmEntry::dropDraft()
{
    if (tmrDraft_)
        tmrDraft_->stop();
    // Only the draft of this typing: one left over from before and not
    // restored stays until it is restored or discarded.
    if (draftStore_ && typingHasDraft_)
        draftStore_->remove(ui_->dtpDate->date());
    typingHasDraft_ = false;
}

void frmEntry::offerDrafts()
{
    // The screen may have gone, or gone into add or edit mode, meanwhile.
    if (!draftStore_ || !isLoaded() || isTyping())
        return;
    const app::SharedValues& s = app::shared();
    draftStore_->removeUnfinishedWrites();
    const drafts::Listing listing = draftStore_->list(s.CurrentKey ? &*s.CurrentKey : nullptr);
    for (const drafts::UnreadableDraft& bad : listing.unreadable) {
        const QString kept = draftStore_->setAside(bad);
        app::messageBox(
            QStringLiteral("The text you typed for %1 and did not store was kept, but it cannot be read: the file was "
                           "changed, or it was written with another journal key.")
                    .arg(entries::longDate(bad.date)) +
                app::kCrlf + app::kCrlf + QStringLiteral("It is not offered again, and stays in %1.").arg(QDir::toNativeSeparators(kept)),
            QStringLiteral("Unsaved Text"), app::Buttons::OK, app::Icon::Exclamation);
    }
    if (listing.drafts.empty())
        return;
    std::vector<app::DraftOffer> offers;
    for (const drafts::Draft& d : listing.drafts)
        offers.push_back({d.date, d.typedAt, d.editing, d.subject});
    const app::DraftAnswer answer = app::draftServices().question(offers);
    for (const int i : answer.discard)
        if (i >= 0 && std::size_t(i) < listing.drafts.size() && answer.restore != i)
            draftStore_->remove(listing.drafts[std::size_t(i)].date);
    if (answer.restore && *answer.restore >= 0 && std::size_t(*answer.restore) < listing.drafts.size())
        restoreDraft(listing.drafts[std::size_t(*answer.restore)]);
}

void frmEntry::restoreDraft(const drafts::Draft& draft)
{
    if (!isLoaded() || isTyping())
        return;
    pickDate(draft.date);
    startTypingOnPickedDate();
    {
        QScopedValueRollback<bool> filling(fillingBoxes_, true);
        app::setBoxText(ui_->txtSubject, draft.subject);
        ui_->txtEntry->setPlainText(draft.body);
    }
    ui_->txtSubject->end(false);
    ui_->txtSubject->setFocus();
    // Accept and Cancel remove it, as they remove a draft of this typing.
    typingHasDraft_ = true;
}
