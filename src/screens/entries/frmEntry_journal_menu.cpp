// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's Journal menu: Previous and Next Entry, Find, Export,
// Print and Save as PDF, and the written days marked in the calendar. See
// frmEntry.h. The menu is usable in search mode only.
#include "screens/entries/frmEntry.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/entries/entry_controls.h"
#include "screens/entries/journal_output.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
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
    auto addItem = [&](const char* name, const QString& text, const QKeySequence& keys, void (frmEntry::*handler)()) {
        QAction* a = ui.mnuJournal->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        w.addAction(a);
        QObject::connect(a, &QAction::triggered, &w, [this, handler] { (this->*handler)(); });
        ui.journalActions.push_back(a);
    };
    addItem("mnuPrevious", QStringLiteral("Previous Entry"), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
            &frmEntry::mnuPrevious_Click);
    addItem("mnuNext", QStringLiteral("Next Entry"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), &frmEntry::mnuNext_Click);
    ui.mnuJournal->addSeparator();
    addItem("mnuFind", QStringLiteral("Find in My Entries…"), QKeySequence(Qt::CTRL | Qt::Key_F), &frmEntry::mnuFind_Click);
    addItem("mnuExport", QStringLiteral("Export My Journal…"), QKeySequence(Qt::CTRL | Qt::Key_E),
            &frmEntry::mnuExport_Click);
    ui.mnuJournal->addSeparator();
    addItem("mnuPrint", QStringLiteral("Print Entry…"), QKeySequence(Qt::CTRL | Qt::Key_P), &frmEntry::mnuPrint_Click);
    addItem("mnuSavePdf", QStringLiteral("Save Entry as PDF…"), QKeySequence(), &frmEntry::mnuSavePdf_Click);
    ui.lblStatus = new QLabel(ui.mnuBar);
    ui.lblStatus->setObjectName(QStringLiteral("lblStatus"));
    ui.lblStatus->setContentsMargins(0, 0, 8, 0);
    ui.mnuBar->setCornerWidget(ui.lblStatus, Qt::TopRightCorner);
}

bool frmEntry::journalUsable() const
{
    return isLoaded() && ui_->dtpDate->isEnabled();
}

void frmEntry::setJournalEnabled(bool enabled)
{
    ui_->mnuJournal->setEnabled(enabled);
    ui_->mnuJournal->menuAction()->setEnabled(enabled);
    for (QAction* a : ui_->journalActions)
        a->setEnabled(enabled);
    if (ui_->findWindow)
        ui_->findWindow->setEnabled(enabled);
}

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
    QCalendarWidget* calendar = ui_->dtpDate->calendarWidget();
    const std::vector<QDate> days = entries::writtenDays(*app::shared().SharedDatabase, app::shared().CurrentUser,
                                                         calendar->yearShown(), calendar->monthShown());
    for (const QDate& d : markedDays_)
        calendar->setDateTextFormat(d, QTextCharFormat());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const QDate& d : days)
        calendar->setDateTextFormat(d, bold);
    markedDays_ = days;
}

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
    const std::optional<QDate> day =
        entries::nearestWrittenDay(*app::shared().SharedDatabase, app::shared().CurrentUser, ui_->dtpDate->date(),
                                   earlier ? entries::Direction::Earlier : entries::Direction::Later);
    if (!day) {
        // Said, not beeped: the date stays where it is.
        ui_->lblStatus->setText(earlier ? QStringLiteral("No earlier entry.") : QStringLiteral("No later entry."));
        return;
    }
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
        if (journalUsable())
            entries::exportMyJournal(*app::shared().SharedDatabase, app::shared().CurrentUser);
    });
}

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
