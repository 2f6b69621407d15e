// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's window: building its controls, loading, the way back to
// the main menu, and the layout that follows the window's size and frame.
// See frmEntry.h.
#include "screens/entries/frmEntry.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "app/services.h"
#include "screens/entries/entry_controls.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

// ------------------------------------------------------ the way back to the
// main menu: the entry screen goes only once the menu stands visible.

void frmEntry::returnToMenu()
{
    app::forms().moveTo(app::ScreenId::Main, app::ScreenId::Entry, app::Leave::UnloadOnceShown);
}

// ------------------------------------------------------------------ the window

namespace {

using entries::EntryControl;

// The date picker: Tab leaves it for the next control at once (the arrow
// keys move between day, month and year).
class DatePicker : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The menu bar in the desktop's own colours (light or dark), set apart from
// the white screen below it: every colour set, so that none comes from the
// window's white-and-black palette.
QPalette desktopPalette()
{
    const QPalette desktop = QApplication::palette();
    QPalette palette;
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            if (r != QPalette::NoRole)
                palette.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r),
                                 desktop.color(QPalette::ColorGroup(g), QPalette::ColorRole(r)));
    return palette;
}

// Builds the controls that the layout places, each with the name and the
// designed place of its row in kEntryControls, and keeps each by its key.
class PlacedControls {
public:
    PlacedControls(QWidget& area, std::array<QWidget*, entries::kEntryControlCount>& placed)
        : area_(area), placed_(placed)
    {
    }

    // Labels read from the top left.
    QLabel* label(EntryControl key, const QString& caption, const QFont& font = app::screenFont())
    {
        return keep(key, app::makeLabel(area_, name(key), caption, designed(key), Qt::AlignLeft | Qt::AlignTop, font));
    }
    QPushButton* button(EntryControl key, const QString& caption)
    {
        return keep(key, app::makeButton(area_, name(key), caption, designed(key)));
    }
    QLineEdit* textBox(EntryControl key) { return keep(key, app::makeTextBox(area_, name(key), designed(key))); }
    // Any other control, made in the area.
    template <class Control> Control* other(EntryControl key)
    {
        auto* control = new Control(&area_);
        control->setObjectName(name(key));
        app::placeTwips(control, designed(key));
        return keep(key, control);
    }

private:
    static QString name(EntryControl key) { return QString::fromLatin1(entries::entryControl(key).name); }
    static app::Twips designed(EntryControl key) { return entries::entryControl(key).designed; }
    template <class Control> Control* keep(EntryControl key, Control* control)
    {
        placed_[std::size_t(key)] = control;
        return control;
    }

    QWidget& area_;
    std::array<QWidget*, entries::kEntryControlCount>& placed_;
};

} // namespace

frmEntry::frmEntry() : Screen(app::ScreenId::Entry) {}

frmEntry::~frmEntry() = default;

void frmEntry::buildWindow(app::ScreenWindow& w)
{
    ui_ = std::make_unique<Controls>();
    Controls& ui = *ui_;
    app::setUpSizableWindow(w, QStringLiteral("Add, Edit & Delete Entries"), entries::kDesignClientWidth,
                            entries::kDesignClientHeight);

    // The menu bar stands above the designed screen, which keeps its
    // controls in an area of its own under the bar: the window is taller by
    // the bar's height and everything else is measured in that area.
    ui.mnuBar = new QMenuBar(&w);
    ui.mnuBar->setObjectName(QStringLiteral("mnuBar"));
    ui.mnuBar->setNativeMenuBar(false);
    ui.mnuBar->setPalette(desktopPalette());
    ui.mnuBar->setAutoFillBackground(true);
    buildJournalMenu(w);

    ui.area = new QWidget(&w);
    ui.area->setObjectName(QStringLiteral("entryArea"));
    const int barHeight = menuHeight();
    ui.mnuBar->setGeometry(0, 0, w.width(), barHeight);
    ui.area->setGeometry(0, barHeight, w.width(), w.height());
    w.resize(w.width(), w.height() + barHeight);

    // Created in tab-index order, which is the order Tab follows. No button
    // is the default button: Enter never presses one. The captions that
    // change with the mode are set by enterSearchMode below.
    using enum EntryControl;
    PlacedControls make(*ui.area, ui.placed);
    ui.lblTitle = make.label(lblTitle, QString(), app::screenFont(9.75, true));
    ui.cmdReturn = make.button(cmdReturn, QStringLiteral("Return to Menu"));
    ui.lblDate = make.label(lblDate, QStringLiteral("1) Select a date"));
    ui.dtpDate = make.other<DatePicker>(dtpDate);
    ui.dtpDate->setCalendarPopup(true);
    ui.dtpDate->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    ui.lblSubject = make.label(lblSubject, QString());
    ui.txtSubject = make.textBox(txtSubject);
    ui.lblEntry = make.label(lblEntry, QString());
    ui.txtEntry = make.other<QPlainTextEdit>(txtEntry);
    ui.txtEntry->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui.txtEntry->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.txtEntry->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    app::wrapLongWordsQuickly(*ui.txtEntry);
    // Tab moves to the next control, as in every other box; Enter starts a
    // new line.
    ui.txtEntry->setTabChangesFocus(true);
    ui.cmdAdd = make.button(cmdAdd, QStringLiteral("Add"));
    ui.cmdEdit = make.button(cmdEdit, QStringLiteral("Edit"));
    ui.cmdDelete = make.button(cmdDelete, QStringLiteral("Delete"));
    ui.cmdAccept = make.button(cmdAccept, QStringLiteral("Accept"));
    ui.cmdCancel = make.button(cmdCancel, QStringLiteral("Cancel"));
    Q_ASSERT_X(std::ranges::none_of(ui.placed, [](QWidget* c) { return c == nullptr; }), "frmEntry::buildWindow",
               "every control of kEntryControls is built");
    app::describeControls({{ui.lblDate, ui.dtpDate}, {ui.lblSubject, ui.txtSubject}, {ui.lblEntry, ui.txtEntry}});
    enterSearchMode();

    auto onClick = [this](QPushButton* button, void (frmEntry::*handler)()) {
        QObject::connect(button, &QPushButton::clicked, button, [this, handler] { (this->*handler)(); });
    };
    onClick(ui.cmdReturn, &frmEntry::cmdReturn_Click);
    onClick(ui.cmdAdd, &frmEntry::cmdAdd_Click);
    onClick(ui.cmdEdit, &frmEntry::cmdEdit_Click);
    onClick(ui.cmdDelete, &frmEntry::cmdDelete_Click);
    onClick(ui.cmdAccept, &frmEntry::cmdAccept_Click);
    onClick(ui.cmdCancel, &frmEntry::cmdCancel_Click);
    QObject::connect(ui.dtpDate, &QDateEdit::dateChanged, ui.dtpDate, [this] {
        if (!settingDate_) {
            ui_->lblStatus->clear();
            dtpDate_Change();
        }
    });

    // Drafts: typing restarts the timer; the session's save request and a
    // quit keep the text at once.
    tmrDraft_ = new QTimer(&w);
    tmrDraft_->setObjectName(QStringLiteral("tmrDraft"));
    tmrDraft_->setSingleShot(true);
    tmrDraft_->setInterval(kDraftDelayMs);
    QObject::connect(tmrDraft_, &QTimer::timeout, tmrDraft_, [this] { tmrDraft_Timer(); });
    QObject::connect(ui.txtSubject, &QLineEdit::textChanged, ui.txtSubject, [this] { textTyped(); });
    QObject::connect(ui.txtEntry, &QPlainTextEdit::textChanged, ui.txtEntry, [this] { textTyped(); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &w, [this] { saveDraft(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &w, [this] { saveDraft(); });

    QCalendarWidget* calendar = ui.dtpDate->calendarWidget();
    calendar->setObjectName(QStringLiteral("dtpDateCalendar"));
    QObject::connect(calendar, &QCalendarWidget::currentPageChanged, calendar,
                     [this] { app::guarded([this] { MarkWrittenDays(); }); });
}

void frmEntry::releaseControls()
{
    // Unloaded while typing (the program is closing): the text is kept.
    saveDraft();
    tmrDraft_ = nullptr;
    draftStore_.reset();
    ui_.reset();
    markedDays_.clear();
}

void frmEntry::Form_Load()
{
    app::guarded([this] {
        QDateEdit* dtpDate = ui_->dtpDate;
        {
            QScopedValueRollback<bool> loading(settingDate_, true);
            dtpDate->setDate(app::services().today());
        }
        openDrafts();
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

void frmEntry::cmdReturn_Click()
{
    app::guarded([this] { returnToMenu(); });
}

bool frmEntry::Form_QueryUnload()
{
    // In add or edit mode the frame cannot close the window: typed text
    // would be lost. In search mode closing is Return to Menu, done here, so
    // the screen model must not unload a second time.
    if (isLoaded() && ui_->cmdReturn->isEnabled())
        app::guarded([this] { returnToMenu(); });
    return false;
}

// ------------------------------------------------------------------ the layout

void frmEntry::Form_Resize()
{
    app::ScreenWindow* w = window();
    if (!w || resizing_ || !ui_)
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
        ui_->mnuBar->setGeometry(0, 0, w->width(), bar);
        ui_->area->setGeometry(0, bar, w->width(), w->height() - bar);
        for (std::size_t i = 0; i < entries::kEntryControlCount; ++i)
            app::placeTwips(ui_->placed[i], l.places[i]);
    });
}

void frmEntry::frameChanged()
{
    app::ScreenWindow* w = window();
    if (!w || !ui_ || laidOutFor_.isEmpty() || w->isMinimized() || w->isMaximized())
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
    return ui_ && ui_->mnuBar ? ui_->mnuBar->sizeHint().height() : 0;
}
