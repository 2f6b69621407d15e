// SPDX-License-Identifier: GPL-3.0-or-later
// The entry screen's "Journal" menu and calendar, driven offscreen on real
// database files: the written days marked in the date picker's calendar,
// Previous and Next Entry, the find window, the export in its three formats
// read back by independent parsers, printing and PDF read back with
// pdftotext and the tests' own PDF reader (and the folder looked at while they are written: nothing there
// is readable by others at any moment), and privacy between two users whose
// entries share words.
#include "app/forms.h"
#include "app/shared.h"
#include "file_support.h"
#include "pdf_text.h"
#include "entry_screen_fixture.h"
#include "screens/entries/entry_search.h"
#include "screens/entries/find_window.h"
#include "screens/entries/frmEntry.h"
#include "screens/entries/journal.h"
#include "screens/entries/journal_output.h"
#include "screens/signin/frmMain.h"
#include "store/database.h"
#include "test_journal.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTreeWidget>

#if SCRIVLO_TESTS_POSIX
#include <sys/stat.h>
#endif

using app::Answer;
using app::Buttons;
using app::Icon;
using app::ScreenId;
using entries::JournalEntry;
#if SCRIVLO_TESTS_POSIX
using testing_support::modeOf;
using testing_support::Umask;
#endif

namespace {

const QDate Today = testing_support::kEntryScreenToday;

class Journal : public testing_support::EntryScreenFixture {
protected:
    Journal()
    {
        db.addUser(QStringLiteral("anna"), QStringLiteral("secret"));
        db.addUser(QStringLiteral("bert"), QStringLiteral("secret"));
    }

    void openAs(const QString& user)
    {
        showMenu(db.open(), user);
        openFromMenu();
        QApplication::setActiveWindow(screen().window());
    }

    QAction* action(const char* name) { return ctl<QAction>(name); }
    QString status() { return ctl<QLabel>("lblStatus")->text(); }
    QCalendarWidget* calendar() { return date()->calendarWidget(); }
    entries::FindWindow* findWindow() { return screen().window()->findChild<entries::FindWindow*>(); }

    // The days of the month the calendar shows that are in bold.
    std::vector<QDate> boldDays()
    {
        std::vector<QDate> out;
        const QDate first(calendar()->yearShown(), calendar()->monthShown(), 1);
        for (QDate d = first; d.month() == first.month(); d = d.addDays(1))
            if (calendar()->dateTextFormat(d).fontWeight() == QFont::Bold)
                out.push_back(d);
        return out;
    }

    // A key pressed where the focus is in the entry screen's window.
    void press(QKeySequence keys)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : screen().window();
        QTest::keySequence(target, keys);
        settle();
    }

    // Types the text into the find window and waits until the list is complete.
    void find(const QString& text)
    {
        entries::FindWindow* w = findWindow();
        ASSERT_NE(w, nullptr);
        QLineEdit* box = w->findChild<QLineEdit*>(QStringLiteral("txtFind"));
        box->clear();
        // Typed key by key, letters outside ASCII too (as an input method
        // delivers them: a key event that carries the text).
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
            QApplication::sendEvent(box, &release);
        }
        ASSERT_EQ(box->text(), text);
        for (int i = 0; i < 1000 && w->searching(); ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(w->searching());
    }
    // The list of the find window: date, subject and context of every row.
    std::vector<QStringList> foundRows()
    {
        std::vector<QStringList> rows;
        auto* list = findWindow()->findChild<QTreeWidget*>(QStringLiteral("lstFound"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back({item->text(0), item->text(1), item->text(2)});
        }
        return rows;
    }
    QStringList foundDates()
    {
        QStringList out;
        for (const QStringList& r : foundRows())
            out << r[0];
        return out;
    }

    void addDays(const QString& user, std::initializer_list<QDate> days)
    {
        for (const QDate& d : days)
            db.addEntry(user, d, QStringLiteral("Subject of ") + d.toString(Qt::ISODate),
                        QStringLiteral("Body of ") + d.toString(Qt::ISODate));
    }
};

QString shown(const QDate& d)
{
    return d.toString(QStringLiteral("dd MMM yyyy"));
}

QString readUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// ------------------------------------------------------------------ the menu

TEST_F(Journal, TheMenuBarHoldsTheJournalMenuAndIsDisabledWhileTyping)
{
    openAs(QStringLiteral("anna"));
    auto* bar = ctl<QMenuBar>("mnuBar");
    auto* menu = ctl<QMenu>("mnuJournal");
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(menu->title(), QStringLiteral("&Journal"));  // Alt+J
    QStringList texts;
    // The items shown: of encrypting and stopping it, only the one that applies.
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible())
            texts << a->text() + u'|' + a->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Previous Entry|Ctrl+PgUp"), QStringLiteral("Next Entry|Ctrl+PgDown"),
                                  QStringLiteral("Find in My Entries…|Ctrl+F"), QStringLiteral("Export My Journal…|Ctrl+E"),
                                  QStringLiteral("Print Entry…|Ctrl+P"), QStringLiteral("Save Entry as PDF…|"),
                                  QStringLiteral("Encrypt My Journal…|")}));

    // Alt+J opens it.
    QTest::keyClick(ctl<QPushButton>("cmdReturn"), Qt::Key_J, Qt::AltModifier);
    settle();
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // Every control keeps its designed place, now under the bar.
    QWidget* area = ctl<QWidget>("entryArea");
    EXPECT_EQ(area->y(), bar->height());
    EXPECT_EQ(ctl<QPushButton>("cmdReturn")->parentWidget(), area);
    EXPECT_EQ(ctl<QPushButton>("cmdReturn")->pos(), QPoint(4680 / 15, 240 / 15));

    // Add and edit modes: the menu and its keys are off, as Return to Menu is.
    addDays(QStringLiteral("anna"), {QDate(2026, 12, 1)});
    ctl<QPushButton>("cmdAdd")->click();
    EXPECT_FALSE(menu->isEnabled());
    for (QAction* a : menu->actions())
        EXPECT_FALSE(a->isEnabled() && !a->isSeparator()) << a->text().toStdString();
    subject()->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    EXPECT_EQ(date()->date(), Today);
    EXPECT_FALSE(ctl<QPushButton>("cmdReturn")->isEnabled());
    ctl<QPushButton>("cmdCancel")->click();
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(action("mnuPrevious")->isEnabled());

    date()->setDate(QDate(2026, 12, 1));
    ctl<QPushButton>("cmdEdit")->click();
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_FALSE(action("mnuFind")->isEnabled());
    ctl<QPushButton>("cmdCancel")->click();
    EXPECT_TRUE(action("mnuFind")->isEnabled());
}

// ------------------------------------------------------------------ the marks

TEST_F(Journal, TheCalendarMarksTheUsersWrittenDaysAndFollowsAddAndDelete)
{
    addDays(QStringLiteral("anna"), {QDate(2026, 11, 30), QDate(2026, 12, 1), QDate(2026, 12, 31), QDate(2027, 1, 1)});
    addDays(QStringLiteral("bert"), {QDate(2026, 12, 2), QDate(2026, 12, 5)});
    openAs(QStringLiteral("anna"));
    EXPECT_EQ(boldDays(), (std::vector<QDate>{QDate(2026, 12, 1), QDate(2026, 12, 31)}));

    // Another month shown: its own days, none left over from the last one.
    calendar()->setCurrentPage(2026, 11);
    EXPECT_EQ(boldDays(), (std::vector<QDate>{QDate(2026, 11, 30)}));
    EXPECT_NE(calendar()->dateTextFormat(QDate(2026, 12, 1)).fontWeight(), QFont::Bold);
    calendar()->setCurrentPage(2027, 1);
    EXPECT_EQ(boldDays(), (std::vector<QDate>{QDate(2027, 1, 1)}));
    calendar()->setCurrentPage(2026, 12);

    // Added today: marked at once; deleted: unmarked at once.
    ctl<QPushButton>("cmdAdd")->click();
    QTest::keyClicks(subject(), QStringLiteral("Today"));
    QTest::keyClicks(body(), QStringLiteral("A new day."));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Today"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    ctl<QPushButton>("cmdAccept")->click();
    EXPECT_EQ(boldDays(), (std::vector<QDate>{QDate(2026, 12, 1), Today, QDate(2026, 12, 31)}));

    date()->setDate(QDate(2026, 12, 1));
    script.expectMessageContaining(QStringLiteral("Are you sure"), QStringLiteral("Delete Entry"), Icon::Exclamation,
                                   Answer::Yes, Buttons::YesNo);
    ctl<QPushButton>("cmdDelete")->click();
    EXPECT_EQ(boldDays(), (std::vector<QDate>{Today, QDate(2026, 12, 31)}));
}

TEST_F(Journal, WrittenDaysAreOneStatementPerMonthOfOneUser)
{
    addDays(QStringLiteral("anna"), {QDate(2026, 2, 1), QDate(2026, 2, 28), QDate(2026, 3, 1), QDate(2024, 2, 29)});
    addDays(QStringLiteral("ANNA's twin"), {QDate(2026, 2, 14)});
    db.addUser(QStringLiteral("O'Hara"), QStringLiteral("x"));
    addDays(QStringLiteral("O'Hara"), {QDate(2026, 2, 10)});
    auto file = db.open();
    EXPECT_EQ(entries::writtenDays(*file, QStringLiteral("Anna"), 2026, 2),
              (std::vector<QDate>{QDate(2026, 2, 1), QDate(2026, 2, 28)}));
    EXPECT_EQ(entries::writtenDays(*file, QStringLiteral("anna"), 2024, 2), (std::vector<QDate>{QDate(2024, 2, 29)}));
    EXPECT_EQ(entries::writtenDays(*file, QStringLiteral("O'Hara"), 2026, 2), (std::vector<QDate>{QDate(2026, 2, 10)}));
    EXPECT_TRUE(entries::writtenDays(*file, QStringLiteral("anna"), 2026, 4).empty());
    EXPECT_TRUE(entries::writtenDays(*file, QStringLiteral("anna"), 9999, 12).empty());
}

// ------------------------------------------------------- previous and next

TEST_F(Journal, PreviousAndNextGoToTheNearestWrittenDayAndSayTheEnds)
{
    const QDate a(2025, 1, 31), b(2026, 11, 2), c(2026, 12, 24);
    addDays(QStringLiteral("anna"), {a, b, c});
    addDays(QStringLiteral("bert"), {QDate(2025, 6, 1), QDate(2026, 12, 4), QDate(2027, 3, 3)});
    openAs(QStringLiteral("anna"));
    body()->setFocus();

    // Today (no entry) -> back across a gap, skipping bert's days.
    press(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    EXPECT_EQ(date()->date(), b);
    EXPECT_EQ(subject()->text(), QStringLiteral("Subject of 2026-11-02"));
    press(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    EXPECT_EQ(date()->date(), a);
    EXPECT_EQ(status(), QString());

    // At the first entry: nothing moves and the status says so.
    press(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    EXPECT_EQ(date()->date(), a);
    EXPECT_EQ(status(), QStringLiteral("No earlier entry."));
    EXPECT_EQ(subject()->text(), QStringLiteral("Subject of 2025-01-31"));

    // Forward, from the focus in the date picker too.
    date()->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    EXPECT_EQ(date()->date(), b);
    EXPECT_EQ(status(), QString());
    action("mnuNext")->trigger();
    EXPECT_EQ(date()->date(), c);
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("Body of 2026-12-24"));
    action("mnuNext")->trigger();
    EXPECT_EQ(date()->date(), c);
    EXPECT_EQ(status(), QStringLiteral("No later entry."));
    EXPECT_TRUE(script.messages().empty());
    // A date picked by hand: the status has had its say.
    date()->setDate(QDate(2026, 1, 1));
    EXPECT_EQ(status(), QString());
}

TEST_F(Journal, PreviousAndNextOnAnEmptyJournalMoveNothing)
{
    addDays(QStringLiteral("bert"), {QDate(2026, 12, 1), QDate(2026, 12, 9)});
    openAs(QStringLiteral("anna"));
    action("mnuPrevious")->trigger();
    EXPECT_EQ(status(), QStringLiteral("No earlier entry."));
    action("mnuNext")->trigger();
    EXPECT_EQ(status(), QStringLiteral("No later entry."));
    EXPECT_EQ(date()->date(), Today);
}

// ------------------------------------------------------------------ finding

TEST_F(Journal, FindShowsTheUsersMatchingEntriesNewestFirst)
{
    const QDate d1(2026, 1, 10), d2(2026, 6, 1), d3(2026, 11, 20), d4(2026, 12, 3);
    db.addEntry(QStringLiteral("anna"), d1, QStringLiteral("CAFÉ with Émile"), QStringLiteral("We talked about ŒUVRES."));
    db.addEntry(QStringLiteral("anna"), d2, QStringLiteral("Garden"),
                QStringLiteral("Planted roses.\r\nLater at the café, Ÿvonne's SŒUR said: ne'er again."));
    db.addEntry(QStringLiteral("anna"), d3, QStringLiteral("O'Hara's visit"), QStringLiteral("Tea and šnapps."));
    db.addEntry(QStringLiteral("anna"), d4, QStringLiteral("Plain day"), QStringLiteral("Nothing of note."));
    db.addEntry(QStringLiteral("bert"), d2, QStringLiteral("Café too"), QStringLiteral("Bert's café, o'hara's too."));
    openAs(QStringLiteral("anna"));
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_NE(findWindow(), nullptr);
    EXPECT_TRUE(findWindow()->isVisible());

    const struct {
        const char* what;
        QString text;
        QStringList dates;
    } cases[] = {
        {"accented letters in either case", QStringLiteral("café"), {shown(d2), shown(d1)}},
        {"upper case typed", QStringLiteral("CAFÉ"), {shown(d2), shown(d1)}},
        {"É and é", QStringLiteral("émile"), {shown(d1)}},
        {"Œ and œ", QStringLiteral("œuvres"), {shown(d1)}},
        {"œ inside a word", QStringLiteral("sœur"), {shown(d2)}},
        {"Ÿ and ÿ", QStringLiteral("ÿVONNE"), {shown(d2)}},
        {"Š and š", QStringLiteral("ŠNAPPS"), {shown(d3)}},
        {"an apostrophe", QStringLiteral("o'hara's"), {shown(d3)}},
        {"an apostrophe inside a word", QStringLiteral("ne'er"), {shown(d2)}},
        {"only in a body", QStringLiteral("roses"), {shown(d2)}},
        {"an accent is a letter of its own", QStringLiteral("cafe"), {}},
        {"nothing found", QStringLiteral("zebra"), {}},
        {"a word only bert wrote", QStringLiteral("bert"), {}},
        {"a statement", QStringLiteral("' OR '1'='1"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        find(c.text);
        EXPECT_EQ(foundDates(), c.dates);
        const QString said = findWindow()->findChild<QLabel*>(QStringLiteral("lblFound"))->text();
        EXPECT_EQ(said, c.dates.isEmpty() ? QStringLiteral("Nothing found.")
                        : c.dates.size() == 1 ? QStringLiteral("1 entry found.")
                                              : QStringLiteral("%1 entries found.").arg(c.dates.size()));
    }

    // Each row: date, subject, and the words around the first match (the
    // subject's, when the subject holds it), on one line.
    find(QStringLiteral("café"));
    ASSERT_EQ(foundRows().size(), 2u);
    EXPECT_EQ(foundRows()[0][1], QStringLiteral("Garden"));
    EXPECT_EQ(foundRows()[0][2], QStringLiteral("Planted roses. Later at the café, Ÿvonne's SŒUR said: ne'er again."));
    EXPECT_EQ(foundRows()[1][1], QStringLiteral("CAFÉ with Émile"));
    EXPECT_EQ(foundRows()[1][2], QStringLiteral("CAFÉ with Émile"));
}

TEST_F(Journal, EnterOrADoubleClickPicksTheFoundDateAndClosesTheWindow)
{
    QString longBody;
    for (int i = 0; i < 40; ++i)
        longBody += QStringLiteral("word%1 ").arg(i);
    longBody += QStringLiteral("needle ");
    for (int i = 40; i < 80; ++i)
        longBody += QStringLiteral("word%1 ").arg(i);
    db.addEntry(QStringLiteral("anna"), QDate(2025, 5, 5), QStringLiteral("Long"), longBody);
    db.addEntry(QStringLiteral("anna"), QDate(2026, 2, 2), QStringLiteral("Short"), QStringLiteral("A needle here."));
    openAs(QStringLiteral("anna"));
    action("mnuFind")->trigger();
    find(QStringLiteral("NEEDLE"));
    ASSERT_EQ(foundDates(), (QStringList{shown(QDate(2026, 2, 2)), shown(QDate(2025, 5, 5))}));
    // The words around a match far into a body, cut at whole words.
    const QString context = foundRows()[1][2];
    EXPECT_TRUE(context.startsWith(QStringLiteral("… word"))) << context.toStdString();
    EXPECT_TRUE(context.endsWith(QStringLiteral(" …"))) << context.toStdString();
    EXPECT_TRUE(context.contains(QStringLiteral(" needle word40 "))) << context.toStdString();
    EXPECT_LT(context.size(), 130);

    // Enter in the text box: the first (newest) found entry.
    QTest::keyClick(findWindow()->findChild<QLineEdit*>(QStringLiteral("txtFind")), Qt::Key_Return);
    settle();
    EXPECT_FALSE(findWindow()->isVisible());
    EXPECT_EQ(date()->date(), QDate(2026, 2, 2));
    EXPECT_EQ(subject()->text(), QStringLiteral("Short"));

    // Down to the second one, then Enter.
    action("mnuFind")->trigger();
    find(QStringLiteral("needle"));
    QTest::keyClick(findWindow()->findChild<QLineEdit*>(QStringLiteral("txtFind")), Qt::Key_Down);
    QTest::keyClick(findWindow()->findChild<QLineEdit*>(QStringLiteral("txtFind")), Qt::Key_Return);
    settle();
    EXPECT_EQ(date()->date(), QDate(2025, 5, 5));
    EXPECT_EQ(subject()->text(), QStringLiteral("Long"));

    // A double-click on a row.
    action("mnuFind")->trigger();
    find(QStringLiteral("needle"));
    auto* list = findWindow()->findChild<QTreeWidget*>(QStringLiteral("lstFound"));
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    ASSERT_TRUE(list->viewport()->rect().contains(row.center()));
    // Press and release, then the second press as the platform reports it:
    // a double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(row.center()), list->viewport()->mapToGlobal(QPointF(row.center())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &twice);
    settle();
    EXPECT_FALSE(findWindow()->isVisible());
    EXPECT_EQ(date()->date(), QDate(2026, 2, 2));
}

// Down on the last row and Up on the first stay there, typed in the text box
// or in the list itself, with one entry found and with several; Enter then
// picks the row that is selected. (The list leaves such a key alone and it
// goes up to the window, which must not hand it back to the list: that went
// round until the stack overflowed.)
TEST_F(Journal, UpAndDownAtTheEndsOfTheFoundListStayAndEnterPicksTheSelectedRow)
{
    const QDate oldest(2026, 3, 1), middle(2026, 4, 1), newest(2026, 5, 1), lone(2026, 6, 1);
    db.addEntry(QStringLiteral("anna"), oldest, QStringLiteral("Oldest kite"), QStringLiteral("A kite."));
    db.addEntry(QStringLiteral("anna"), middle, QStringLiteral("Middle kite"), QStringLiteral("A kite."));
    db.addEntry(QStringLiteral("anna"), newest, QStringLiteral("Newest kite"), QStringLiteral("A kite."));
    db.addEntry(QStringLiteral("anna"), lone, QStringLiteral("Heron"), QStringLiteral("A single heron."));
    openAs(QStringLiteral("anna"));

    enum Where { Box, List };
    struct Press {
        Where where;
        Qt::Key key;
        int row;  // the selected row after the key
    };
    const struct {
        const char* what;
        QString text;
        std::vector<Press> presses;
        Where enterIn;
        QDate picked;
        const char* subject;
    } cases[] = {
        {"one found, in the text box", QStringLiteral("heron"),
         {{Box, Qt::Key_Down, 0}, {Box, Qt::Key_Up, 0}, {Box, Qt::Key_Down, 0}}, Box, lone, "Heron"},
        {"one found, in the list", QStringLiteral("heron"),
         {{List, Qt::Key_Down, 0}, {List, Qt::Key_Up, 0}, {List, Qt::Key_Down, 0}}, List, lone, "Heron"},
        {"three found, in the text box: Up on the first, then down past the last", QStringLiteral("kite"),
         {{Box, Qt::Key_Up, 0}, {Box, Qt::Key_Down, 1}, {Box, Qt::Key_Down, 2}, {Box, Qt::Key_Down, 2},
          {Box, Qt::Key_Down, 2}},
         Box, oldest, "Oldest kite"},
        {"three found, in the list: down past the last, then up past the first", QStringLiteral("kite"),
         {{List, Qt::Key_Down, 1}, {List, Qt::Key_Down, 2}, {List, Qt::Key_Down, 2}, {List, Qt::Key_Up, 1},
          {List, Qt::Key_Up, 0}, {List, Qt::Key_Up, 0}},
         List, newest, "Newest kite"},
        {"three found, from the text box to the list and back", QStringLiteral("kite"),
         {{Box, Qt::Key_Down, 1}, {Box, Qt::Key_Down, 2}, {List, Qt::Key_Down, 2}, {Box, Qt::Key_Down, 2},
          {List, Qt::Key_Up, 1}},
         Box, middle, "Middle kite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        action("mnuFind")->trigger();
        find(c.text);
        auto* box = findWindow()->findChild<QLineEdit*>(QStringLiteral("txtFind"));
        auto* list = findWindow()->findChild<QTreeWidget*>(QStringLiteral("lstFound"));
        ASSERT_EQ(list->topLevelItemCount(), c.text == QStringLiteral("heron") ? 1 : 3);
        for (const Press& p : c.presses) {
            QWidget* target = p.where == Box ? static_cast<QWidget*>(box) : list;
            target->setFocus();
            QTest::keyClick(target, p.key);
            ASSERT_TRUE(findWindow()->isVisible());
            ASSERT_NE(list->currentItem(), nullptr);
            EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), p.row);
            EXPECT_EQ(list->selectedItems(), QList<QTreeWidgetItem*>{list->currentItem()});
        }
        QWidget* target = c.enterIn == Box ? static_cast<QWidget*>(box) : list;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        settle();
        EXPECT_FALSE(findWindow()->isVisible());
        EXPECT_EQ(date()->date(), c.picked);
        EXPECT_EQ(subject()->text(), QString::fromUtf8(c.subject));
    }
}

TEST_F(Journal, TheFindWindowSeesEntriesAddedWhileItIsOpenAndIsOffWhileTyping)
{
    openAs(QStringLiteral("anna"));
    action("mnuFind")->trigger();
    find(QStringLiteral("kite"));
    EXPECT_TRUE(foundRows().empty());

    ctl<QPushButton>("cmdAdd")->click();
    EXPECT_FALSE(findWindow()->isEnabled());
    QTest::keyClicks(subject(), QStringLiteral("Flying"));
    QTest::keyClicks(body(), QStringLiteral("A red kite."));
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Flying"), QStringLiteral("Add Entry Successful"),
                         Icon::None);
    ctl<QPushButton>("cmdAccept")->click();
    EXPECT_TRUE(findWindow()->isEnabled());
    for (int i = 0; i < 100 && findWindow()->searching(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(foundDates(), QStringList{shown(Today)});
}

// A journal longer than a slice of the search: every matching entry is found
// once, newest first; a keystroke while a search is under way starts it
// again from the newest entry, and only the new text's entries are listed.
TEST_F(Journal, FindGoesThroughALongJournalAndAKeystrokeStartsItAgain)
{
    const QDate first(2025, 1, 1);
    QStringList withKite;
    for (int i = 0; i < 300; ++i) {
        const QDate d = first.addDays(i);
        const bool kite = i % 7 == 0;
        db.addEntry(QStringLiteral("anna"), d, QStringLiteral("Day %1").arg(i),
                    kite ? QStringLiteral("A red kite over the hill.\r\nWind.") : QStringLiteral("Rain over the hill."));
        if (kite)
            withKite.prepend(shown(d));
    }
    openAs(QStringLiteral("anna"));
    action("mnuFind")->trigger();
    find(QStringLiteral("KITE"));
    EXPECT_EQ(foundDates(), withKite);
    find(QStringLiteral("hill"));
    EXPECT_EQ(foundRows().size(), 300u);

    // "rain" typed and, before its search is over, one more letter.
    auto* box = findWindow()->findChild<QLineEdit*>(QStringLiteral("txtFind"));
    box->setText(QStringLiteral("rain"));
    ASSERT_TRUE(findWindow()->searching());
    box->setText(QStringLiteral("raint"));
    for (int i = 0; i < 1000 && findWindow()->searching(); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(foundRows().empty());
    EXPECT_EQ(findWindow()->findChild<QLabel*>(QStringLiteral("lblFound"))->text(), QStringLiteral("Nothing found."));

    // A hidden window searches nothing.
    box->setText(QStringLiteral("kite"));
    QTest::keyClick(findWindow(), Qt::Key_Escape);
    EXPECT_FALSE(findWindow()->searching());
}

// ------------------------------------------------------------------ export

// The entries of the fixture for the export tests, as stored.
std::vector<JournalEntry> exportFixture()
{
    return {
        {QDate(2025, 12, 31), QStringLiteral("Year's end <b>not bold</b> & more"),
         QStringLiteral("Line one\nLine two with \"quotes\" and 'apostrophes'\n\nAfter an empty line: *stars*, _under_, # hash")},
        {QDate(2026, 1, 1), QStringLiteral("New year: Œuvre € 1 — ÿ"), QStringLiteral("  indented\ttab\nbackslash \\ end\\")},
        {QDate(2026, 1, 15), QStringLiteral("Mid-month [link](x)"), QStringLiteral("1. not a list\n- nor this\n> nor a quote")},
        {QDate(2026, 3, 5), QStringLiteral(""), QStringLiteral("An entry whose subject is empty.\n")},
    };
}

class Export : public Journal {
protected:
    void SetUp() override
    {
        for (const JournalEntry& e : exportFixture())
            db.addEntry(QStringLiteral("anna"), e.date, e.subject, QString(e.body).replace(u'\n', QStringLiteral("\r\n")));
        // Bert shares words and days with anna.
        db.addEntry(QStringLiteral("bert"), QDate(2026, 1, 1), QStringLiteral("New year: Œuvre"), QStringLiteral("Line one"));
        db.addEntry(QStringLiteral("bert"), QDate(2026, 2, 1), QStringLiteral("Bert's own"), QStringLiteral("Line two"));
        openAs(QStringLiteral("anna"));
    }
    QString out(const char* name) { return db.folder() + u'/' + QLatin1String(name); }

    // Export through the menu key with the given answers.
    void exportAs(const QString& path, int type, std::optional<app::DateRange> range = app::DateRange{})
    {
        script.expectSaveDialog({path, type});
        script.expectDateRange(range);
        script.expectMessageContaining(QStringLiteral("Your journal has been exported"), QStringLiteral("Export My Journal"),
                                       Icon::Information);
        press(QKeySequence(Qt::CTRL | Qt::Key_E));
    }
};

// Reads the plain-text export back into entries.
std::vector<JournalEntry> parsePlain(const QString& text, QString* title)
{
    const QString separator = u'\n' + QString(40, u'=') + u'\n';
    QStringList chunks = text.split(separator);
    *title = chunks.takeFirst().trimmed();
    std::vector<JournalEntry> out;
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    for (const QString& chunk : chunks) {
        const qsizetype dateEnd = chunk.indexOf(u'\n');
        const qsizetype subjectEnd = chunk.indexOf(QStringLiteral("\n\n"), dateEnd);
        JournalEntry e;
        e.date = english.toDate(chunk.left(dateEnd), QStringLiteral("dddd, d MMMM yyyy"));
        e.subject = chunk.mid(dateEnd + 1, subjectEnd - dateEnd - 1).mid(QStringLiteral("Subject: ").size());
        e.body = chunk.mid(subjectEnd + 2).chopped(1);
        out.push_back(e);
    }
    return out;
}

QString markdownUnescaped(const QString& s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && s[i + 1].unicode() < 128 && s[i + 1].isPunct())
            ++i;
        else if (s[i] == u'\\' && i + 1 < s.size() && s[i + 1].unicode() < 128 && s[i + 1].isSymbol())
            ++i;
        out += s[i];
    }
    return out;
}

// Reads the Markdown export back: "### <date>", "**<subject>**", the body
// with hard breaks (a backslash at the end of a line) removed.
std::vector<JournalEntry> parseMarkdown(const QString& text, QString* title, QStringList* months)
{
    const QStringList lines = text.split(u'\n');
    std::vector<JournalEntry> out;
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    QStringList bodyLines;
    bool inBody = false;
    auto finish = [&] {
        if (!inBody)
            return;
        inBody = false;
        if (!bodyLines.isEmpty())
            bodyLines.removeLast();  // the empty line before the next heading
        QStringList clean;
        for (QString l : bodyLines) {
            qsizetype slashes = 0;
            while (slashes < l.size() && l[l.size() - 1 - slashes] == u'\\')
                ++slashes;
            if (slashes % 2 == 1)
                l.chop(1);
            clean << markdownUnescaped(l);
        }
        out.back().body = clean.join(u'\n');
        bodyLines.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& l = lines[i];
        if (l.startsWith(QStringLiteral("# "))) {
            *title = markdownUnescaped(l.mid(2));
        } else if (l.startsWith(QStringLiteral("## "))) {
            finish();
            months->append(l.mid(3));
        } else if (l.startsWith(QStringLiteral("### "))) {
            finish();
            JournalEntry e;
            e.date = english.toDate(l.mid(4), QStringLiteral("dddd, d MMMM yyyy"));
            // An empty line, the subject in bold, an empty line.
            const QString bold = lines.value(i + 2);
            e.subject = markdownUnescaped(bold.mid(2, bold.size() - 4));
            out.push_back(e);
            inBody = true;
            i += 3;
        } else if (inBody) {
            bodyLines << l;
        }
    }
    finish();
    return out;
}

TEST_F(Export, EachFormatReadsBackAsTheStoredEntriesInDateOrder)
{
    const std::vector<JournalEntry> expected = exportFixture();

    // HTML, read by Python's html.parser.
    exportAs(out("journal.html"), 0);
    ASSERT_TRUE(QFileInfo::exists(out("journal.html")));
#if SCRIVLO_TESTS_POSIX
    EXPECT_EQ(modeOf(out("journal.html")), 0600u);
#endif
#if SCRIVLO_TESTS_POSIX
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(READ_HTML_EXPORT), out("journal.html")});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject page = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(page[QStringLiteral("title")].toString(), QStringLiteral("Journal of anna"));
    const QJsonArray read = page[QStringLiteral("entries")].toArray();
    ASSERT_EQ(read.size(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < read.size(); ++i) {
        const QJsonObject e = read[i].toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(QDate::fromString(e[QStringLiteral("date")].toString(), Qt::ISODate), expected[size_t(i)].date);
        EXPECT_EQ(e[QStringLiteral("subject")].toString(), expected[size_t(i)].subject);
        EXPECT_EQ(e[QStringLiteral("body")].toString(), expected[size_t(i)].body);
    }
    // The table of contents: one link per month, to that month's section.
    QStringList toc, targets;
    for (const QJsonValue& v : page[QStringLiteral("toc")].toArray()) {
        toc << v.toObject()[QStringLiteral("text")].toString();
        targets << v.toObject()[QStringLiteral("href")].toString().mid(1);
    }
    EXPECT_EQ(toc, (QStringList{QStringLiteral("December 2025"), QStringLiteral("January 2026"), QStringLiteral("March 2026")}));
    QStringList sections;
    for (const QJsonValue& v : page[QStringLiteral("sections")].toArray())
        sections << v.toString();
    EXPECT_EQ(targets, sections);
#else
    // Windows has no Python: the page is read by Qt's own HTML reader, which
    // keeps its title and its text. Each entry's subject and body come in
    // date order (white space aside, which that reader lays out its own way).
    {
        QTextDocument page;
        page.setHtml(readUtf8(out("journal.html")));
        EXPECT_EQ(page.metaInformation(QTextDocument::DocumentTitle), QStringLiteral("Journal of anna"));
        const QString text = page.toPlainText().simplified();
        for (const char* month : {"December 2025", "January 2026", "March 2026"})
            EXPECT_TRUE(text.contains(QLatin1String(month))) << month;
        qsizetype at = 0;
        for (const JournalEntry& e : expected)
            for (const QString& part : {e.subject.simplified(), e.body.simplified()}) {
                const qsizetype found = text.indexOf(part, at);
                EXPECT_GE(found, at) << part.toStdString() << " not in its place in: " << text.toStdString();
                at = found < 0 ? at : found + part.size();
            }
    }
#endif
    const QString html = readUtf8(out("journal.html"));
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>not bold</b>")));
    EXPECT_FALSE(html.contains(QStringLiteral("Bert")));

    // Markdown.
    exportAs(out("journal.md"), 1);
#if SCRIVLO_TESTS_POSIX
    EXPECT_EQ(modeOf(out("journal.md")), 0600u);
#endif
    QString title;
    QStringList months;
    EXPECT_EQ(parseMarkdown(readUtf8(out("journal.md")), &title, &months), expected);
    EXPECT_EQ(title, QStringLiteral("Journal of anna"));
    EXPECT_EQ(months, (QStringList{QStringLiteral("December 2025"), QStringLiteral("January 2026"), QStringLiteral("March 2026")}));

    // Plain text; the suffix of the type is added to a name without one.
    exportAs(out("journal"), 2);
    ASSERT_TRUE(QFileInfo::exists(out("journal.txt")));
#if SCRIVLO_TESTS_POSIX
    EXPECT_EQ(modeOf(out("journal.txt")), 0600u);
#endif
    EXPECT_EQ(parsePlain(readUtf8(out("journal.txt")), &title), expected);
    EXPECT_EQ(title, QStringLiteral("Journal of anna"));

    // The dialogs were asked with the three types and the journal's span.
    ASSERT_EQ(script.saveRequests().size(), 3u);
    EXPECT_EQ(script.saveRequests()[0].types.size(), 3);
    ASSERT_EQ(script.dateRangeRequests().size(), 3u);
    EXPECT_EQ(script.dateRangeRequests()[0].first, QDate(2025, 12, 31));
    EXPECT_EQ(script.dateRangeRequests()[0].last, QDate(2026, 3, 5));

    // A name ending in another type's suffix is written in that type.
    exportAs(out("notes.md"), 0);
    EXPECT_EQ(parseMarkdown(readUtf8(out("notes.md")), &title, &months), expected);
    exportAs(out("notes.TXT"), 1);
    EXPECT_EQ(parsePlain(readUtf8(out("notes.TXT")), &title), expected);
}

// The store failing in the middle of a search: one message, the list keeps
// what was found, the label says the search stopped, and no slice runs
// again until the next keystroke.
TEST_F(Journal, ASearchTheStoreCannotFinishSaysSoOnce)
{
    for (int i = 0; i < 300; ++i)
        db.addEntry(QStringLiteral("anna"), QDate(2025, 1, 1).addDays(i), QStringLiteral("Day %1").arg(i),
                    QStringLiteral("Rain over the hill."));
    openAs(QStringLiteral("anna"));
    action("mnuFind")->trigger();
    auto* box = findWindow()->findChild<QLineEdit*>(QStringLiteral("txtFind"));
    box->setText(QStringLiteral("hill"));
    ASSERT_TRUE(findWindow()->searching());
    app::shared().SharedDatabase->close();
    script.expectMessageContaining(QString(), QStringLiteral("Database Error"), Icon::Exclamation);
    for (int i = 0; i < 100 && findWindow()->searching(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(findWindow()->searching());
    EXPECT_EQ(findWindow()->findChild<QLabel*>(QStringLiteral("lblFound"))->text(),
              QStringLiteral("The search stopped: your entries could not be read."));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(std::count_if(script.messages().begin(), script.messages().end(),
                            [](const app::Message& m) { return m.title == QStringLiteral("Database Error"); }),
              1);
}

// A journal longer than the slices the export reads: every entry once, in
// date order, and the table of contents counts each month.
TEST_F(Journal, ALongJournalIsExportedWholeInOrderWithItsMonthsCounted)
{
    std::vector<JournalEntry> expected;
    const QDate first(2025, 11, 20);
    for (int i = 0; i < 200; ++i) {
        const JournalEntry e{first.addDays(i), QStringLiteral("Day %1").arg(i), QStringLiteral("Line %1\nand more").arg(i)};
        db.addEntry(QStringLiteral("anna"), e.date, e.subject, QString(e.body).replace(u'\n', QStringLiteral("\r\n")));
        expected.push_back(e);
    }
    openAs(QStringLiteral("anna"));
    const auto exportTo = [&](const QString& path, int type) {
        script.expectSaveDialog({path, type});
        script.expectDateRange(app::DateRange{});
        script.expectMessageContaining(QStringLiteral("Your journal has been exported: 200 entries to"),
                                       QStringLiteral("Export My Journal"), Icon::Information);
        press(QKeySequence(Qt::CTRL | Qt::Key_E));
    };
    QString title;
    exportTo(db.folder() + QStringLiteral("/long.txt"), 2);
    EXPECT_EQ(parsePlain(readUtf8(db.folder() + QStringLiteral("/long.txt")), &title), expected);

    exportTo(db.folder() + QStringLiteral("/long.html"), 0);
    const QString html = readUtf8(db.folder() + QStringLiteral("/long.html"));
    // 20 November 2025 to 7 June 2026.
    const struct {
        const char* anchor;
        const char* month;
        int entries;
    } months[] = {{"m2025-11", "November 2025", 11}, {"m2025-12", "December 2025", 31}, {"m2026-01", "January 2026", 31},
                  {"m2026-02", "February 2026", 28}, {"m2026-03", "March 2026", 31},    {"m2026-04", "April 2026", 30},
                  {"m2026-05", "May 2026", 31},      {"m2026-06", "June 2026", 7}};
    for (const auto& m : months) {
        SCOPED_TRACE(m.month);
        EXPECT_TRUE(html.contains(QStringLiteral("<li><a href=\"#%1\">%2</a> (%3)</li>")
                                      .arg(QLatin1String(m.anchor), QLatin1String(m.month))
                                      .arg(m.entries)));
        EXPECT_EQ(html.count(QStringLiteral("<section id=\"%1\">").arg(QLatin1String(m.anchor))), 1);
    }
    EXPECT_EQ(html.count(QStringLiteral("<article ")), 200);
    EXPECT_EQ(html.count(QStringLiteral("</section>")), 8);
}

TEST_F(Export, ADateRangeExportsOnlyItsDaysBothEndsIncluded)
{
    exportAs(out("range.txt"), 2, app::DateRange{QDate(2026, 1, 1), QDate(2026, 1, 15)});
    QString title;
    const std::vector<JournalEntry> all = exportFixture();
    EXPECT_EQ(parsePlain(readUtf8(out("range.txt")), &title), (std::vector<JournalEntry>{all[1], all[2]}));

    script.expectSaveDialog({out("empty.txt"), 2});
    script.expectDateRange(app::DateRange{QDate(2026, 2, 1), QDate(2026, 2, 28)});
    script.expectMessage(QStringLiteral("You have no entries from 01 Feb 2026 to 28 Feb 2026."),
                         QStringLiteral("Export My Journal"), Icon::Exclamation);
    action("mnuExport")->trigger();
    EXPECT_FALSE(QFileInfo::exists(out("empty.txt")));
}

TEST_F(Export, CancelLeavesNoFileAndAnOldFileUnchanged)
{
    // Cancelled in the save dialog, then in the date range.
    script.expectSaveDialog({QString(), 0});
    action("mnuExport")->trigger();
    script.expectSaveDialog({out("never.html"), 0});
    script.expectDateRange(std::nullopt);
    action("mnuExport")->trigger();
    EXPECT_FALSE(QFileInfo::exists(out("never.html")));

    // Cancel pressed in the progress dialog: no file, no leftover, no message.
    script.cancelProgressAt(0);
    script.expectSaveDialog({out("cancelled.html"), 0});
    script.expectDateRange(app::DateRange{});
    action("mnuExport")->trigger();
    EXPECT_FALSE(QFileInfo::exists(out("cancelled.html")));
    ASSERT_EQ(script.progressDialogs().size(), 1u);
    EXPECT_EQ(script.progressDialogs()[0].maximum, 4);

    // Over an existing file: that file stays as it was.
    {
        QFile old(out("old.md"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old export");
    }
    script.expectSaveDialog({out("old.md"), 1});
    script.expectDateRange(app::DateRange{});
    action("mnuExport")->trigger();
    EXPECT_EQ(readUtf8(out("old.md")), QStringLiteral("the old export"));
    QStringList left = QDir(db.folder()).entryList(QDir::Files);
    // The database's rollback journal stays beside it between saves, empty.
    if (left.removeOne(QStringLiteral("scrivlo.mdb-journal"))) {
        EXPECT_EQ(QFileInfo(db.folder() + QStringLiteral("/scrivlo.mdb-journal")).size(), 0);
    }
    EXPECT_EQ(left, (QStringList{QStringLiteral("old.md"), QStringLiteral("scrivlo.mdb")}));
}

TEST_F(Export, AFolderThatCannotBeWrittenIsSaidAndNothingIsLeft)
{
    script.expectSaveDialog({out("no-such-folder/journal.html"), 0});
    script.expectDateRange(app::DateRange{});
    script.expectMessageContaining(QStringLiteral("The file could not be written:"), QStringLiteral("Export My Journal"),
                                   Icon::Exclamation);
    action("mnuExport")->trigger();
    EXPECT_FALSE(QFileInfo::exists(out("no-such-folder")));
}

TEST_F(Export, TheProgressDialogCountsTheEntries)
{
    exportAs(out("progress.html"), 0);
    ASSERT_EQ(script.progressDialogs().size(), 1u);
    const auto& p = script.progressDialogs()[0];
    EXPECT_EQ(p.text, QStringLiteral("Exporting 4 entries…"));
    ASSERT_FALSE(p.values.empty());
    EXPECT_EQ(p.values.front(), 0);
    EXPECT_EQ(p.values.back(), 4);
}

// ------------------------------------------------------------- print and PDF

// The PDF's text as each reader at hand gives it: pdftotext (Linux), and the
// tests' own reader of what Qt writes (everywhere), so that a fault of one
// reader is not taken for a fault of the program.
std::vector<QString> pdfTexts(const QString& pdf)
{
    std::vector<QString> texts;
#if SCRIVLO_TESTS_POSIX
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        texts.push_back(QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError())));
    else
        texts.push_back(QString::fromUtf8(p.readAllStandardOutput()));
#endif
    texts.push_back(testing_support::pdfTextOf(pdf));
    return texts;
}

TEST_F(Journal, SaveEntryAsPdfWritesTheShownEntryOwnerOnly)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Printed subject Émile"),
                QStringLiteral("First line of the body\r\nSecond line, café"));
    openAs(QStringLiteral("anna"));
    const QString pdf = db.folder() + QStringLiteral("/entry.pdf");
    script.expectSaveDialog({pdf, 0});
    action("mnuSavePdf")->trigger();
    ASSERT_TRUE(QFileInfo::exists(pdf));
#if SCRIVLO_TESTS_POSIX
    EXPECT_EQ(modeOf(pdf), 0600u);
#endif
    for (const QString& text : pdfTexts(pdf))
        for (const char* part : {"Saturday, 5 December 2026", "Printed subject Émile", "First line of the body",
                                 "Second line, café"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " not in: " << text.toStdString();
    EXPECT_EQ(script.saveRequests().at(0).types, QStringList{QStringLiteral("PDF (*.pdf)")});

    // A date without an entry: nothing to print, said.
    date()->setDate(Today.addDays(1));
    script.expectMessage(QStringLiteral("There is no entry to print for the current selected date.\r\n\r\nPlease select "
                                        "another date."),
                         QStringLiteral("Save Entry as PDF"), Icon::Exclamation);
    action("mnuSavePdf")->trigger();
}

TEST_F(Journal, PrintEntrySendsTheShownEntryToThePrinterChosen)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("To the printer"), QStringLiteral("Body for paper"));
    openAs(QStringLiteral("anna"));
    const QString pdf = db.folder() + QStringLiteral("/printed.pdf");
    script.expectPrintDialog([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    press(QKeySequence(Qt::CTRL | Qt::Key_P));
    ASSERT_TRUE(QFileInfo::exists(pdf));
#if SCRIVLO_TESTS_POSIX
    EXPECT_EQ(modeOf(pdf), 0600u);
#endif
    for (const QString& text : pdfTexts(pdf)) {
        EXPECT_TRUE(text.contains(QStringLiteral("To the printer"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Body for paper"))) << text.toStdString();
    }

    // Cancelled in the print dialog: nothing printed.
    const QString other = db.folder() + QStringLiteral("/not-printed.pdf");
    script.expectPrintDialog([&](QPrinter& printer) {
        printer.setOutputFileName(other);
        return false;
    });
    action("mnuPrint")->trigger();
    EXPECT_FALSE(QFileInfo::exists(other));
}

namespace {

// What a look at the folder finds while a file is being written: each name
// there, and each file in it that this program holds open (a file without a
// name too), with its permission bits and size.
struct SeenFile {
    QString name;
    mode_t mode;
    qint64 size;
};

std::vector<SeenFile> filesBeside(const QString& folder)
{
    std::vector<SeenFile> seen;
    auto look = [&](const QString& name, const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            seen.push_back({name, st.st_mode & 07777, qint64(st.st_size)});
    };
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        look(name, QDir(folder).filePath(name));
    const QDir handles(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : handles.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(handles.filePath(fd));
        if (target.startsWith(folder + u'/'))
            look(QStringLiteral("open file ") + target, handles.filePath(fd));
    }
    return seen;
}

} // namespace

// Modes, the umask and the open files in /proc: Linux only.
#if SCRIVLO_TESTS_POSIX
// The PDF of "Save Entry as PDF…" and the file of a printer that prints to a
// file: while the entry is being written, every file in the folder is
// readable and writable by its owner only, and the chosen name shows nothing
// until the file is whole; then it stands there with mode 600, replacing an
// earlier file (and its mode) of that name.
TEST_F(Journal, APdfIsNeverReadableByOthersWhileItIsWritten)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Private subject"), QStringLiteral("Private body"));
    openAs(QStringLiteral("anna"));
    const struct {
        const char* what;
        bool print;
        mode_t umask;
        bool earlierFile;
    } cases[] = {
        {"saved as PDF, umask 022", false, 022, false}, {"saved as PDF, umask 000", false, 000, false},
        {"saved as PDF over a file of mode 644", false, 022, true},
        {"printed to a file, umask 022", true, 022, false}, {"printed to a file, umask 000", true, 000, false},
        {"printed to a file over a file of mode 644", true, 022, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(db.folder()).filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString pdf = QDir(folder).filePath(QStringLiteral("entry.pdf"));
        if (c.earlierFile) {
            QFile old(pdf);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an earlier file");
            old.close();
            ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ReadOther));
        }
        std::vector<SeenFile> whileWriting;
        int looks = 0;
        entries::fileBeingWrittenHook() = [&] {
            ++looks;
            whileWriting = filesBeside(folder);
        };
        {
            Umask mask(c.umask);
            if (c.print) {
                script.expectPrintDialog([&](QPrinter& printer) {
                    printer.setOutputFormat(QPrinter::PdfFormat);
                    printer.setOutputFileName(pdf);
                    return true;
                });
                action("mnuPrint")->trigger();
            } else {
                script.expectSaveDialog({pdf, 0});
                action("mnuSavePdf")->trigger();
            }
        }
        entries::fileBeingWrittenHook() = nullptr;
        ASSERT_EQ(looks, 1);
        bool written = false;
        for (const SeenFile& f : whileWriting) {
            // An earlier file under the chosen name stays as it was until
            // the new one is whole.
            if (f.name == QStringLiteral("entry.pdf") && c.earlierFile && f.size == 15)
                continue;
            EXPECT_EQ(f.mode, 0600u) << f.name.toStdString() << " has mode " << std::oct << f.mode;
            EXPECT_NE(f.name, QStringLiteral("entry.pdf")) << "the chosen name shows the file before it is whole";
            written = written || f.size > 0;
        }
        EXPECT_TRUE(written) << "no file was being written when the folder was looked at";
        EXPECT_EQ(modeOf(pdf), 0600u);
        for (const QString& text : pdfTexts(pdf))
            EXPECT_TRUE(text.contains(QStringLiteral("Private body"))) << text.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("entry.pdf")});
    }
}

#endif

TEST_F(Journal, APdfThatCannotBeWrittenIsSaidAndLeavesNothing)
{
    db.addEntry(QStringLiteral("anna"), Today, QStringLiteral("Private subject"), QStringLiteral("Private body"));
    openAs(QStringLiteral("anna"));
    // The database and what SQLite keeps beside it; nothing more afterwards.
    const QStringList before = QDir(db.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_TRUE(before.contains(QStringLiteral("scrivlo.mdb")));
    const QString nowhere = db.folder() + QStringLiteral("/no-such-folder/entry.pdf");
    script.expectSaveDialog({nowhere, 0});
    script.expectMessageContaining(QStringLiteral("The file could not be written:"), QStringLiteral("Save Entry as PDF"),
                                   Icon::Exclamation);
    action("mnuSavePdf")->trigger();
    script.expectPrintDialog([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(nowhere);
        return true;
    });
    script.expectMessageContaining(QStringLiteral("The file could not be written:"), QStringLiteral("Print Entry"),
                                   Icon::Exclamation);
    action("mnuPrint")->trigger();
    EXPECT_EQ(QDir(db.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// ------------------------------------------------------------------ privacy

TEST_F(Journal, NothingShowsCountsFindsOrExportsAnotherUsersEntry)
{
    // Both write about the same things on some of the same days.
    db.addEntry(QStringLiteral("anna"), QDate(2026, 12, 1), QStringLiteral("Shared walk"), QStringLiteral("river and hills"));
    db.addEntry(QStringLiteral("bert"), QDate(2026, 12, 1), QStringLiteral("Shared walk, Bert"), QStringLiteral("river secret"));
    db.addEntry(QStringLiteral("bert"), QDate(2026, 12, 3), QStringLiteral("Bert's river"), QStringLiteral("hills secret"));
    db.addEntry(QStringLiteral("bert"), QDate(2026, 12, 10), QStringLiteral("More river"), QStringLiteral("secret hills"));
    openAs(QStringLiteral("anna"));

    EXPECT_EQ(boldDays(), (std::vector<QDate>{QDate(2026, 12, 1)}));
    action("mnuNext")->trigger();
    EXPECT_EQ(date()->date(), Today);
    EXPECT_EQ(status(), QStringLiteral("No later entry."));
    action("mnuPrevious")->trigger();
    EXPECT_EQ(date()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(body()->toPlainText(), QStringLiteral("river and hills"));

    action("mnuFind")->trigger();
    for (const QString& word : {QStringLiteral("river"), QStringLiteral("hills"), QStringLiteral("shared walk")}) {
        find(word);
        EXPECT_EQ(foundDates(), QStringList{shown(QDate(2026, 12, 1))}) << word.toStdString();
    }
    find(QStringLiteral("secret"));
    EXPECT_TRUE(foundRows().empty());
    find(QStringLiteral("bert"));
    EXPECT_TRUE(foundRows().empty());
    findWindow()->hide();

    const QString file = db.folder() + QStringLiteral("/anna.txt");
    script.expectSaveDialog({file, 2});
    script.expectDateRange(app::DateRange{});
    script.expectMessageContaining(QStringLiteral("exported: 1 entry to"), QStringLiteral("Export My Journal"),
                                   Icon::Information);
    action("mnuExport")->trigger();
    const QString text = readUtf8(file);
    EXPECT_TRUE(text.contains(QStringLiteral("river and hills")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("Bert")));
    EXPECT_EQ(script.dateRangeRequests().at(0).last, QDate(2026, 12, 1));
}

// An entry that holds a character this program never writes (another program
// changed it) cannot be unscrambled: finding leaves it out and says which
// entry it is under the list; exporting says so too, and nothing is written.
TEST_F(Journal, AnEntryThatCannotBeReadIsNamedAndNoFileIsWritten)
{
    db.addEntry(QStringLiteral("anna"), QDate(2026, 11, 1), QStringLiteral("Fine"), QStringLiteral("fine"));
    db.exec(QStringLiteral("INSERT INTO Entry (Username, \"Date\", Subject, Entry) VALUES "
                           "('anna', '2026-11-02 00:00:00', 'x', '") +
            QChar(0x0100) + QStringLiteral("')"));
    openAs(QStringLiteral("anna"));
    const QString says = QStringLiteral("The entry of Monday, 2 November 2026 cannot be read");

    action("mnuFind")->trigger();
    find(QStringLiteral("fine"));
    EXPECT_EQ(foundDates(), QStringList{shown(QDate(2026, 11, 1))});
    EXPECT_EQ(findWindow()->findChild<QLabel*>(QStringLiteral("lblFound"))->text(),
              QStringLiteral("1 entry found. ") + says + u'.');
    QTest::keyClick(findWindow(), Qt::Key_Escape);

    const QString file = db.folder() + QStringLiteral("/journal.html");
    script.expectSaveDialog({file, 0});
    script.expectDateRange(app::DateRange{});
    script.expectMessageContaining(says, QStringLiteral("Database Error"), Icon::Exclamation);
    action("mnuExport")->trigger();
    EXPECT_FALSE(QFileInfo::exists(file));

    // The way from day to day goes through it: its day says it cannot be read,
    // the day before shows its entry.
    script.expectMessageContaining(QStringLiteral("The entry stored for this date cannot be read"),
                                   QStringLiteral("Database Error"), Icon::Exclamation);
    action("mnuPrevious")->trigger();
    EXPECT_EQ(date()->date(), QDate(2026, 11, 2));
    action("mnuPrevious")->trigger();
    EXPECT_EQ(subject()->text(), QStringLiteral("Fine"));
}

TEST_F(Journal, AUserWithoutEntriesIsToldThereIsNothingToExport)
{
    addDays(QStringLiteral("bert"), {QDate(2026, 12, 1)});
    openAs(QStringLiteral("anna"));
    script.expectMessage(QStringLiteral("You have no entries to export yet."), QStringLiteral("Export My Journal"),
                         Icon::Exclamation);
    action("mnuExport")->trigger();
}

} // namespace

// ------------------------------------------------------------ both engines

namespace {

class JournalOnBothEngines : public ::testing::TestWithParam<testing_support::EngineKind> {};

// The Journal menu's statements on the file and on the server alike: the days
// of a month, the nearest written day, every entry in date order in a range,
// and the span; one user's entries only, the name in any letter case.
TEST_P(JournalOnBothEngines, MarksNearestDaysAndEntriesOfOneUser)
{
    auto journal = testing_support::TestJournal::make(GetParam());
    journal->addUser(QStringLiteral("O'Hara"), QStringLiteral("pw"));
    journal->addUser(QStringLiteral("bert"), QStringLiteral("pw"));
    const QDate d1(2026, 11, 30), d2(2026, 12, 1), d3(2026, 12, 24), d4(2027, 1, 1);
    for (const QDate& d : {d3, d1, d4, d2})
        journal->addEntry(QStringLiteral("O'Hara"), d, QStringLiteral("S ") + d.toString(Qt::ISODate),
                          QStringLiteral("line one\r\nline two"));
    journal->addEntry(QStringLiteral("bert"), QDate(2026, 12, 10), QStringLiteral("bert"), QStringLiteral("bert"));
    auto db = journal->open();
    const QString user = QStringLiteral("o'hara");

    EXPECT_EQ(entries::writtenDays(*db, user, 2026, 12), (std::vector<QDate>{d2, d3}));
    EXPECT_EQ(entries::nearestWrittenDay(*db, user, QDate(2026, 12, 10), entries::Direction::Earlier), d2);
    EXPECT_EQ(entries::nearestWrittenDay(*db, user, QDate(2026, 12, 10), entries::Direction::Later), d3);
    EXPECT_EQ(entries::nearestWrittenDay(*db, user, d1, entries::Direction::Earlier), std::nullopt);
    EXPECT_EQ(entries::nearestWrittenDay(*db, user, d4, entries::Direction::Later), std::nullopt);
    const auto span = entries::journalSpan(*db, user);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(*span, std::make_pair(d1, d4));

    // The walk, a slice at a time, in either order, within a range.
    const auto walked = [&](entries::Order order, int slice, std::optional<QDate> first = {},
                            std::optional<QDate> last = {}) {
        std::vector<JournalEntry> out;
        entries::EntryWalk walk(*db, user, order, entries::EntryWalk::Fields::Texts, first, last);
        for (int guard = 0; !walk.done() && guard < 10; ++guard) {
            const std::vector<entries::StoredEntry> got = walk.next(slice);
            EXPECT_LE(got.size(), size_t(slice));
            for (const entries::StoredEntry& e : got)
                out.push_back(entries::shownEntry(e, user));
        }
        EXPECT_TRUE(walk.done());
        return out;
    };
    const std::vector<JournalEntry> range = walked(entries::Order::OldestFirst, 1, d2, d3);
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[0], (JournalEntry{d2, QStringLiteral("S 2026-12-01"), QStringLiteral("line one\nline two")}));
    EXPECT_EQ(range[1].date, d3);
    for (int slice : {1, 3, 4, 64}) {
        SCOPED_TRACE(slice);
        std::vector<QDate> newest;
        for (const JournalEntry& e : walked(entries::Order::NewestFirst, slice))
            newest.push_back(e.date);
        EXPECT_EQ(newest, (std::vector<QDate>{d4, d3, d2, d1}));
    }
    entries::EntryWalk dates(*db, user, entries::Order::OldestFirst, entries::EntryWalk::Fields::Dates, d2);
    const std::vector<entries::StoredEntry> fromD2 = dates.next(10);
    ASSERT_EQ(fromD2.size(), 3u);
    EXPECT_EQ(fromD2[0].date, d2);
    EXPECT_TRUE(fromD2[0].subject.isNull());
    EXPECT_TRUE(dates.done());

    // A search a slice at a time: the newest entries first, each entry once,
    // the body's line breaks matched as shown.
    auto search = std::make_unique<entries::EntrySearch>(db, user, QStringLiteral("ONE\nLINE two"));
    std::vector<entries::FoundEntry> found;
    search->step(3, found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].date, d4);
    EXPECT_EQ(found[0].subject, QStringLiteral("S 2027-01-01"));
    EXPECT_EQ(found[0].context, QStringLiteral("line one line two"));
    EXPECT_FALSE(search->finished());
    search->step(3, found);
    EXPECT_TRUE(search->finished());
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[3].date, d1);

    // The newest entries held for the next search: up to their limit, the
    // newest first and without a gap; a search reads them first and then
    // the store from the entry after them, and finds what it found before.
    const auto datesFound = [](const std::vector<entries::FoundEntry>& f) {
        std::vector<QDate> out;
        for (const entries::FoundEntry& e : f)
            out.push_back(e.date);
        return out;
    };
    const auto searchAll = [&](const QString& text, entries::RecentEntries* recent) {
        entries::EntrySearch s(db, user, text, recent);
        std::vector<entries::FoundEntry> hits;
        for (int guard = 0; guard < 20 && !s.finished(); ++guard)
            s.step(1, hits);
        EXPECT_TRUE(s.finished());
        return datesFound(hits);
    };
    const std::vector<QDate> every{d4, d3, d2, d1};
    // Room for two entries of this journal: a subject of 12 characters and
    // a body of 17 as shown.
    entries::RecentEntries two(2 * entries::RecentEntries::heldSize(12 + 17) + 1);
    EXPECT_EQ(searchAll(QStringLiteral("line"), &two), every);
    EXPECT_EQ(two.size(), 2);
    EXPECT_FALSE(two.whole());
    EXPECT_EQ(searchAll(QStringLiteral("LINE TWO"), &two), every);
    EXPECT_EQ(searchAll(QStringLiteral("2026-12"), &two), (std::vector<QDate>{d3, d2}));
    EXPECT_EQ(two.size(), 2);

    entries::RecentEntries all;
    EXPECT_EQ(searchAll(QStringLiteral("line"), &all), every);
    EXPECT_TRUE(all.whole());
    EXPECT_EQ(all.size(), 4);
    // Held whole, the journal is searched in memory: the store is not read
    // again (its entries are gone), until the held entries are let go.
    journal->exec(QStringLiteral("DELETE FROM \"Entry\""));
    EXPECT_EQ(searchAll(QStringLiteral("one"), &all), every);
    all.clear();
    EXPECT_EQ(searchAll(QStringLiteral("one"), &all), std::vector<QDate>{});
}

INSTANTIATE_TEST_SUITE_P(BothEngines, JournalOnBothEngines,
                         ::testing::ValuesIn(testing_support::testedEngines()),
                         ::testing::PrintToStringParamName());

} // namespace
