// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen; see frmEntry.h.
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
#include "screens/entries/entry_layout.h"
#include "screens/entries/find_window.h"
#include "screens/entries/journal_output.h"
#include "store/store_error.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextCharFormat>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTextDocument>

#include <optional>

namespace entries {

std::function<QDate()>& todayFunction()
{
    static std::function<QDate()> today = [] { return QDate::currentDate(); };
    return today;
}

} // namespace entries

namespace {

using app::Buttons;
using app::Icon;
using entries::EntryTexts;

const QString SearchCaption = QStringLiteral("Entry Database [Search Mode]");
const QString AddCaption = QStringLiteral("Entry Database [Add New Entry Mode]");
const QString EditCaption = QStringLiteral("Entry Database [Edit Entry Mode]");
const QString SubjectLocked = QStringLiteral("2) Subject (Locked)");
const QString EntryLocked = QStringLiteral("3) Entry (Locked)");
const QString SubjectOpen = QStringLiteral("2) Subject");
const QString EntryOpen = QStringLiteral("3) Entry");

// The statements on the picked date's entry, less their condition: its texts,
// the whole row, and the row's key.
const QString SelectTexts = QStringLiteral("SELECT Username, [Date], Subject, Entry From Entry");
const QString SelectRow = QStringLiteral("Select * from entry");
const QString SelectKey = QStringLiteral("SELECT Username, [Date] From Entry");

// A stored row's subject and body as the boxes show them.
entries::EntryTexts shownTexts(const store::Recordset& row)
{
    return entries::shownTexts(
        row.field(QStringLiteral("subject")), row.field(QStringLiteral("Entry")),
        [] { return QStringLiteral("stored for this date"); }, QStringLiteral("The entry can still be deleted."));
}

// The typed subject and body scrambled for storing; nothing, after a message
// naming the box, when either holds a character the code page has no code for.
std::optional<EntryTexts> scrambledForStoring(const EntryTexts& typed, const QString& title)
{
    if (!app::checkAnsi(typed.subject, QStringLiteral("subject"), title) ||
        !app::checkAnsi(typed.body, QStringLiteral("entry"), title))
        return std::nullopt;
    return entries::scrambledTexts(typed);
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

// The date picker: Tab leaves it for the next control at once (the arrow
// keys move between day, month and year).
class DatePicker : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The layout gives its rectangles in twips, as the builders take them.
app::Twips twips(const entries::TwipsRect& r)
{
    return {r.left, r.top, r.width, r.height};
}

void place(QWidget* w, const entries::TwipsRect& r)
{
    app::placeTwips(w, twips(r));
}

// The labels read from the top left.
QLabel* makeLabel(QWidget& parent, const QString& name, const QString& caption, const entries::TwipsRect& r,
                  const QFont& font = app::screenFont())
{
    return app::makeLabel(parent, name, caption, twips(r), Qt::AlignLeft | Qt::AlignTop, font);
}

} // namespace

void frmEntry::buildWindow(app::ScreenWindow& w)
{
    const entries::EntryLayout d = entries::designedLayout();

    app::setUpSizableWindow(w, QStringLiteral("Add, Edit & Delete Entries"), entries::DesignClientWidth,
                            entries::DesignClientHeight);

    // The menu bar stands above the designed screen, which keeps its
    // controls in an area of its own under the bar: the window is taller by
    // the bar's height and everything else is measured in that area.
    mnuBar = new QMenuBar(&w);
    mnuBar->setObjectName(QStringLiteral("mnuBar"));
    mnuBar->setNativeMenuBar(false);
    // The bar in the desktop's own colours (light or dark), set apart from
    // the white screen below it: every colour set, so that none comes from
    // the window's white-and-black palette.
    const QPalette desktop = QApplication::palette();
    QPalette barPalette;
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            if (r != QPalette::NoRole)
                barPalette.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r),
                                    desktop.color(QPalette::ColorGroup(g), QPalette::ColorRole(r)));
    mnuBar->setPalette(barPalette);
    mnuBar->setAutoFillBackground(true);
    mnuJournal = mnuBar->addMenu(QStringLiteral("&Journal"));
    mnuJournal->setObjectName(QStringLiteral("mnuJournal"));
    auto addItem = [&](const char* name, const QString& text, const QKeySequence& keys, void (frmEntry::*handler)()) {
        QAction* a = mnuJournal->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        w.addAction(a);
        QObject::connect(a, &QAction::triggered, &w, [this, handler] { (this->*handler)(); });
        journalActions_.push_back(a);
    };
    addItem("mnuPrevious", QStringLiteral("Previous Entry"), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
            &frmEntry::mnuPrevious_Click);
    addItem("mnuNext", QStringLiteral("Next Entry"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), &frmEntry::mnuNext_Click);
    mnuJournal->addSeparator();
    addItem("mnuFind", QStringLiteral("Find in My Entries…"), QKeySequence(Qt::CTRL | Qt::Key_F), &frmEntry::mnuFind_Click);
    addItem("mnuExport", QStringLiteral("Export My Journal…"), QKeySequence(Qt::CTRL | Qt::Key_E),
            &frmEntry::mnuExport_Click);
    mnuJournal->addSeparator();
    addItem("mnuPrint", QStringLiteral("Print Entry…"), QKeySequence(Qt::CTRL | Qt::Key_P), &frmEntry::mnuPrint_Click);
    addItem("mnuSavePdf", QStringLiteral("Save Entry as PDF…"), QKeySequence(), &frmEntry::mnuSavePdf_Click);
    lblStatus = new QLabel(mnuBar);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setContentsMargins(0, 0, 8, 0);
    mnuBar->setCornerWidget(lblStatus, Qt::TopRightCorner);

    area_ = new QWidget(&w);
    area_->setObjectName(QStringLiteral("entryArea"));
    const int barHeight = menuHeight();
    mnuBar->setGeometry(0, 0, w.width(), barHeight);
    area_->setGeometry(0, barHeight, w.width(), w.height());
    w.resize(w.width(), w.height() + barHeight);
    QWidget& a = *area_;

    // Created in tab-index order. No button is the default button: Enter
    // never presses one.
    lblTitle = makeLabel(a, QStringLiteral("lblTitle"), SearchCaption, d.lblTitle, app::screenFont(9.75, true));
    cmdReturn = app::makeButton(a, QStringLiteral("cmdReturn"), QStringLiteral("Return to Menu"), twips(d.cmdReturn));
    lblDate = makeLabel(a, QStringLiteral("lblDate"), QStringLiteral("1) Select a date"), d.lblDate);

    dtpDate = new DatePicker(&a);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    place(dtpDate, d.dtpDate);

    lblSubject = makeLabel(a, QStringLiteral("lblSubject"), SubjectLocked, d.lblSubject);
    txtSubject = app::makeTextBox(a, QStringLiteral("txtSubject"), twips(d.txtSubject));

    lblEntry = makeLabel(a, QStringLiteral("lblEntry"), EntryLocked, d.lblEntry);
    txtEntry = new QPlainTextEdit(&a);
    txtEntry->setObjectName(QStringLiteral("txtEntry"));
    txtEntry->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtEntry->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtEntry->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves to the next control, as in every other box; Enter starts a
    // new line.
    txtEntry->setTabChangesFocus(true);
    place(txtEntry, d.txtEntry);
    app::describeControls({{lblDate, dtpDate}, {lblSubject, txtSubject}, {lblEntry, txtEntry}});

    cmdAdd = app::makeButton(a, QStringLiteral("cmdAdd"), QStringLiteral("Add"), twips(d.cmdAdd));
    cmdEdit = app::makeButton(a, QStringLiteral("cmdEdit"), QStringLiteral("Edit"), twips(d.cmdEdit));
    cmdDelete = app::makeButton(a, QStringLiteral("cmdDelete"), QStringLiteral("Delete"), twips(d.cmdDelete));
    cmdAccept = app::makeButton(a, QStringLiteral("cmdAccept"), QStringLiteral("Accept"), twips(d.cmdAccept));
    cmdCancel = app::makeButton(a, QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), twips(d.cmdCancel));

    cmdAccept->setEnabled(false);
    cmdCancel->setEnabled(false);
    setLocked(true);

    QWidget::setTabOrder(cmdReturn, dtpDate);
    QWidget::setTabOrder(dtpDate, txtSubject);
    QWidget::setTabOrder(txtSubject, txtEntry);
    QWidget::setTabOrder(txtEntry, cmdAdd);
    QWidget::setTabOrder(cmdAdd, cmdEdit);
    QWidget::setTabOrder(cmdEdit, cmdDelete);
    QWidget::setTabOrder(cmdDelete, cmdAccept);
    QWidget::setTabOrder(cmdAccept, cmdCancel);

    QObject::connect(dtpDate, &QDateEdit::dateChanged, dtpDate, [this] {
        if (!settingDate_) {
            lblStatus->clear();
            dtpDate_Change();
        }
    });
    QObject::connect(cmdReturn, &QPushButton::clicked, cmdReturn, [this] { cmdReturn_Click(); });
    QObject::connect(cmdAdd, &QPushButton::clicked, cmdAdd, [this] { cmdAdd_Click(); });
    QObject::connect(cmdEdit, &QPushButton::clicked, cmdEdit, [this] { cmdEdit_Click(); });
    QObject::connect(cmdDelete, &QPushButton::clicked, cmdDelete, [this] { cmdDelete_Click(); });
    QObject::connect(cmdAccept, &QPushButton::clicked, cmdAccept, [this] { cmdAccept_Click(); });
    QObject::connect(cmdCancel, &QPushButton::clicked, cmdCancel, [this] { cmdCancel_Click(); });

    QCalendarWidget* calendar = dtpDate->calendarWidget();
    calendar->setObjectName(QStringLiteral("dtpDateCalendar"));
    QObject::connect(calendar, &QCalendarWidget::currentPageChanged, calendar,
                     [this] { app::guarded([this] { MarkWrittenDays(); }); });
}

void frmEntry::releaseControls()
{
    lblTitle = nullptr;
    cmdReturn = nullptr;
    lblDate = nullptr;
    dtpDate = nullptr;
    lblSubject = nullptr;
    txtSubject = nullptr;
    lblEntry = nullptr;
    txtEntry = nullptr;
    cmdAdd = nullptr;
    cmdEdit = nullptr;
    cmdDelete = nullptr;
    cmdAccept = nullptr;
    cmdCancel = nullptr;
    mnuBar = nullptr;
    mnuJournal = nullptr;
    journalActions_.clear();
    lblStatus = nullptr;
    area_ = nullptr;
    findWindow_ = nullptr;
    markedDays_.clear();
}

// Locked boxes show their text, which can be selected, copied and scrolled
// with the mouse and the keyboard, but not changed.
void frmEntry::setLocked(bool locked)
{
    txtSubject->setReadOnly(locked);
    txtEntry->setReadOnly(locked);
    if (locked)
        txtEntry->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

store::Recordset& frmEntry::openPickedDate(const QString& selectFrom)
{
    app::SharedValues& s = app::shared();
    s.SqlText = selectFrom + entries::dateCondition(s.CurrentUser, dtpDate->date());
    return s.openShared(s.SqlText);
}

QString frmEntry::bodyText() const
{
    // The raw text keeps every character (the plain-text form would turn a
    // no-break space into a space); block and line separators become "\n".
    QString text = txtEntry->document()->toRawText();
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xfdd0 || u == 0xfdd1)
            c = u'\n';
    }
    return text;
}

void frmEntry::Form_Load()
{
    app::guarded([this] {
        {
            QScopedValueRollback<bool> loading(settingDate_, true);
            dtpDate->setDate(entries::todayFunction()());
        }
        SearchDate();
        // The calendar on today's month, marked: turning its page marks it
        // (one statement), and a page already there is marked here.
        QCalendarWidget* calendar = dtpDate->calendarWidget();
        const QDate today = dtpDate->date();
        if (calendar->yearShown() != today.year() || calendar->monthShown() != today.month())
            calendar->setCurrentPage(today.year(), today.month());
        else
            MarkWrittenDays();
    });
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
        store::Recordset& rs = openPickedDate(SelectTexts);
        if (rs.recordCount() >= 1)
            shown = shownTexts(rs);
        rs.close();
    } catch (...) {
        // The boxes never go on showing another date's entry.
        txtSubject->clear();
        txtEntry->clear();
        throw;
    }
    app::setBoxText(txtSubject, shown.subject);
    txtEntry->setPlainText(shown.body);
}

void frmEntry::RestoreSetting()
{
    if (!isLoaded())
        return;
    lblTitle->setText(SearchCaption);
    lblSubject->setText(SubjectLocked);
    lblEntry->setText(EntryLocked);
    txtSubject->clear();
    txtEntry->clear();
    setLocked(true);
    cmdAdd->setEnabled(true);
    cmdEdit->setEnabled(true);
    cmdDelete->setEnabled(true);
    cmdAccept->setEnabled(false);
    cmdAccept->setDefault(false);
    cmdCancel->setEnabled(false);
    cmdReturn->setEnabled(true);
    dtpDate->setEnabled(true);
    setJournalEnabled(true);
    SearchDate();
}

void frmEntry::openForTyping(const QString& caption)
{
    dtpDate->setEnabled(false);
    setJournalEnabled(false);
    lblSubject->setText(SubjectOpen);
    lblEntry->setText(EntryOpen);
    lblTitle->setText(caption);
    cmdEdit->setEnabled(false);
    cmdDelete->setEnabled(false);
    cmdAdd->setEnabled(false);
    cmdReturn->setEnabled(false);
    cmdAccept->setEnabled(true);
    cmdCancel->setEnabled(true);
    setLocked(false);
}

void frmEntry::cmdCancel_Click()
{
    app::guarded([this] { RestoreSetting(); });
}

void frmEntry::cmdReturn_Click()
{
    app::guarded([this] { returnToMenu(); });
}

void frmEntry::returnToMenu()
{
    app::forms().show(app::ScreenId::Main);
    if (app::processEnded())
        return;
    if (!app::forms().isLoaded(app::ScreenId::Main) || !app::forms().get(app::ScreenId::Main).isVisible())
        return;
    app::forms().unload(app::ScreenId::Entry);
}

bool frmEntry::Form_QueryUnload()
{
    // In add or edit mode the frame cannot close the window: typed text
    // would be lost. In search mode closing is Return to Menu, done here, so
    // the screen model must not unload a second time.
    if (isLoaded() && cmdReturn->isEnabled())
        app::guarded([this] { returnToMenu(); });
    return false;
}

void frmEntry::cmdAdd_Click()
{
    app::guarded([this] {
        store::Recordset& rs = openPickedDate(SelectRow);
        if (rs.recordCount() == 1) {
            app::messageBox(QStringLiteral("There is already an entry for this date.") + app::crlf +
                                QStringLiteral("Please change the date."),
                            QStringLiteral("Save Error"), Buttons::OK, Icon::Exclamation);
            return;
        }
        EntryAction = QStringLiteral("Add");
        openForTyping(AddCaption);
        txtSubject->clear();
        txtEntry->clear();
        txtSubject->setFocus();
    });
}

void frmEntry::cmdEdit_Click()
{
    app::guarded([this] {
        store::Recordset& rs = openPickedDate(SelectTexts);
        if (rs.recordCount() == 0) {
            app::messageBox(QStringLiteral("There is no entry to edit for the current selected date.") + app::crlf +
                                app::crlf + QStringLiteral("Please select another date."),
                            QStringLiteral("Edit Error"), Buttons::OK, Icon::Exclamation);
            return;
        }
        // The text to edit is the entry as stored now, read by this very
        // statement: a search that failed, or a change made meanwhile by
        // another program, must not be written back over the entry.
        const EntryTexts current = shownTexts(rs);

        EntryAction = QStringLiteral("Edit");
        openForTyping(EditCaption);
        if (txtSubject->text() != current.subject)
            app::setBoxText(txtSubject, current.subject);
        if (bodyText() != current.body)
            txtEntry->setPlainText(current.body);
        // Disabling the button that was pressed passes the focus on, and a
        // line box that receives it that way selects all of its text: the
        // first key typed would then replace the whole stored subject. In
        // edit mode what is typed is added at the end of the subject.
        txtSubject->end(false);
    });
}

void frmEntry::cmdAccept_Click()
{
    app::guarded([this] {
        if (EntryAction == QLatin1String("Add"))
            acceptAdd();
        else if (EntryAction == QLatin1String("Edit"))
            acceptEdit();
    });
}

void frmEntry::acceptAdd()
{
    store::Recordset& rs = openPickedDate(SelectRow);
    const EntryTexts typed{txtSubject->text(), entries::storedLineBreaks(bodyText())};
    const QString title = QStringLiteral("Add Entry");
    if (typed.subject.isEmpty() || typed.body.isEmpty()) {
        app::messageBox(QStringLiteral("Please add both a Subject and an Entry."), title, Buttons::OK, Icon::Exclamation);
        return;
    }
    const std::optional<EntryTexts> stored = scrambledForStoring(typed, title);
    if (!stored)
        return;

    rs.addNew();
    rs.setField(QStringLiteral("Date"), dtpDate->date());
    rs.setField(QStringLiteral("Username"), app::shared().CurrentUser);
    try {
        writeTexts(rs, *stored);
    } catch (const store::StoreError& e) {
        if (e.kind() == store::ErrorKind::Duplicate)
            throw store::StoreError(
                e.kind(), QStringLiteral("There is already an entry for this date: another program stored one while you were "
                                         "typing. Nothing has been saved, and your text is still in the boxes.") +
                              app::crlf + QStringLiteral("Press Cancel to see the stored entry."));
        throw;
    }
    rs.close();

    app::messageBox(QStringLiteral("New Entry Added!") + app::crlf + app::crlf + QStringLiteral("Subject: ") + typed.subject,
                    QStringLiteral("Add Entry Successful"), Buttons::OK, Icon::None);
    RestoreSetting();
    journalChanged();
}

void frmEntry::acceptEdit()
{
    store::Recordset& rs = openPickedDate(SelectRow);
    const std::optional<EntryTexts> stored =
        scrambledForStoring({txtSubject->text(), entries::storedLineBreaks(bodyText())}, QStringLiteral("Edit Entry"));
    if (!stored)
        return;
    if (rs.recordCount() == 0)
        throw store::StoreError(store::ErrorKind::NoCurrentRecord,
                                QStringLiteral("The entry for this date was deleted by another program while you were "
                                               "editing it, so your changes cannot be saved. Your text is still in the boxes."));

    rs.edit();
    writeTexts(rs, *stored);
    rs.close();
    RestoreSetting();
    journalChanged();
}

void frmEntry::cmdDelete_Click()
{
    app::guarded([this] {
        store::Recordset& rs = openPickedDate(SelectKey);
        if (rs.recordCount() == 0) {
            app::messageBox(QStringLiteral("There is no entry to delete for the current selected date.") + app::crlf +
                                app::crlf + QStringLiteral("Please select another date."),
                            QStringLiteral("Edit Error"), Buttons::OK, Icon::Exclamation);
            return;
        }
        const app::Answer answer =
            app::messageBox(QStringLiteral("Are you sure you want to delete this entry.") + app::crlf + app::crlf +
                                QStringLiteral("After you confirm delete there would be no way to retrieve it."),
                            QStringLiteral("Delete Entry"), Buttons::YesNo, Icon::Exclamation, app::Answer::Yes);
        if (answer != app::Answer::Yes)
            return;
        store::Recordset& again = openPickedDate(SelectKey);
        // Another program may have deleted it while the question was open;
        // then there is nothing left to delete.
        if (again.recordCount() != 0)
            again.deleteCurrent();
        again.close();
        SearchDate();
        journalChanged();
    });
}

void frmEntry::Form_Resize()
{
    app::ScreenWindow* w = window();
    if (!w || resizing_ || !txtEntry)
        return;
    app::guarded([this, w] {
        // The rules of the designed screen apply to the area under the menu
        // bar: its outer height is the window's less the bar.
        const int bar = menuHeight();
        // The outer size with the frame as last read from the window system:
        // Qt's frame geometry can lag behind the window manager's frame.
        const QSize outer = w->size() + w->frameSize();
        const entries::EntryLayout l = entries::layOutEntryScreen(w->isMinimized(), outer.width() * 15,
                                                                  (outer.height() - bar) * 15, w->width() * 15);
        if (!l.apply)
            return;
        const int outerWidth = app::twipsToPixels(l.outerWidth);
        const int outerHeight = app::twipsToPixels(l.outerHeight) + bar;
        laidOutFor_ = QSize(outerWidth, outerHeight);
        if (outerWidth != outer.width() || outerHeight != outer.height()) {
            // Back to the minimum size. The resize event this raises finds
            // the flag set and returns; the layout below is already the one
            // for the minimum size.
            QScopedValueRollback<bool> guard(resizing_, true);
            w->resize(outerWidth - (outer.width() - w->width()), outerHeight - (outer.height() - w->height()));
        }
        mnuBar->setGeometry(0, 0, w->width(), bar);
        area_->setGeometry(0, bar, w->width(), w->height() - bar);
        place(lblTitle, l.lblTitle);
        place(cmdReturn, l.cmdReturn);
        place(lblDate, l.lblDate);
        place(dtpDate, l.dtpDate);
        place(lblSubject, l.lblSubject);
        place(txtSubject, l.txtSubject);
        place(lblEntry, l.lblEntry);
        place(txtEntry, l.txtEntry);
        place(cmdAdd, l.cmdAdd);
        place(cmdEdit, l.cmdEdit);
        place(cmdDelete, l.cmdDelete);
        place(cmdAccept, l.cmdAccept);
        place(cmdCancel, l.cmdCancel);
    });
}

void frmEntry::frameChanged()
{
    app::ScreenWindow* w = window();
    if (!w || !txtEntry || laidOutFor_.isEmpty() || w->isMinimized() || w->isMaximized())
        return;
    // The resize raises Form_Resize, which lays the controls out for the
    // outer size that the window had before the frame changed.
    const QSize client = laidOutFor_ - w->frameSize();
    if (client != w->size())
        w->resize(client);
    else
        Form_Resize();
}

int frmEntry::menuHeight() const
{
    return mnuBar ? mnuBar->sizeHint().height() : 0;
}

// ------------------------------------------------------------ the Journal menu

void frmEntry::setJournalEnabled(bool enabled)
{
    mnuJournal->setEnabled(enabled);
    mnuJournal->menuAction()->setEnabled(enabled);
    for (QAction* a : journalActions_)
        a->setEnabled(enabled);
    if (findWindow_)
        findWindow_->setEnabled(enabled);
}

void frmEntry::pickDate(const QDate& date)
{
    if (!isLoaded() || !dtpDate->isEnabled())
        return;
    lblStatus->clear();
    if (dtpDate->date() == date)
        dtpDate_Change();
    else
        dtpDate->setDate(date);  // raises dtpDate_Change, as a pick in the picker does
}

void frmEntry::MarkWrittenDays()
{
    if (!isLoaded())
        return;
    QCalendarWidget* calendar = dtpDate->calendarWidget();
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
    if (findWindow_ && findWindow_->isVisible())
        findWindow_->reload();
}

void frmEntry::goToWrittenDay(bool earlier)
{
    if (!isLoaded() || !dtpDate->isEnabled())
        return;
    const std::optional<QDate> day =
        entries::nearestWrittenDay(*app::shared().SharedDatabase, app::shared().CurrentUser, dtpDate->date(),
                                   earlier ? entries::Direction::Earlier : entries::Direction::Later);
    if (!day) {
        // Said, not beeped: the date stays where it is.
        lblStatus->setText(earlier ? QStringLiteral("No earlier entry.") : QStringLiteral("No later entry."));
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
        if (!isLoaded() || !dtpDate->isEnabled())
            return;
        if (!findWindow_) {
            findWindow_ = new entries::FindWindow(
                window(),
                [] {
                    return entries::readEntries(*app::shared().SharedDatabase, app::shared().CurrentUser, {}, {}, true);
                },
                [this](const QDate& d) { app::guarded([this, d] { pickDate(d); }); });
        }
        findWindow_->open();
    });
}

void frmEntry::mnuExport_Click()
{
    app::guarded([this] {
        if (!isLoaded() || !dtpDate->isEnabled())
            return;
        entries::exportMyJournal(*app::shared().SharedDatabase, app::shared().CurrentUser);
    });
}

std::optional<entries::JournalEntry> frmEntry::shownEntry(const QString& title) const
{
    if (txtSubject->text().isEmpty() && bodyText().isEmpty()) {
        app::messageBox(QStringLiteral("There is no entry to print for the current selected date.") + app::crlf + app::crlf +
                            QStringLiteral("Please select another date."),
                        title, Buttons::OK, Icon::Exclamation);
        return std::nullopt;
    }
    return entries::JournalEntry{dtpDate->date(), txtSubject->text(), bodyText()};
}

void frmEntry::mnuPrint_Click()
{
    app::guarded([this] {
        if (!isLoaded() || !dtpDate->isEnabled())
            return;
        if (const auto entry = shownEntry(QStringLiteral("Print Entry")))
            entries::printEntry(*entry);
    });
}

void frmEntry::mnuSavePdf_Click()
{
    app::guarded([this] {
        if (!isLoaded() || !dtpDate->isEnabled())
            return;
        if (const auto entry = shownEntry(QStringLiteral("Save Entry as PDF")))
            entries::saveEntryAsPdf(*entry);
    });
}
