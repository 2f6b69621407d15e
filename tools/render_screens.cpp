// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the pictures of Scrivlo's screens for the README: each of the six
// screens, and the entry screen in each of its three modes, rendered offscreen
// with QWidget::grab() from the real screens, which are driven through their
// own buttons over a temporary database: blank at first (the first run and
// the first user), then holding example users and entries.
// It also lists every caption that does not fit its control, with the widths
// in pixels, so that a layout fault shows up here before anyone sees it.
//
// Usage: scrivlo_render_screens <schema.sql> <output folder>
// (build target scrivlo_screens_pictures writes into docs/screens/).
#include "app/controls.h"
#include "app/forms.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/shutdown.h"
#include "app/single_copy.h"
#include "app/frmSplash.h"
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "screens/entries/find_window.h"
#include "screens/registry.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store/store_error.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QPainter>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The pictures show a fixed day, so that they do not change from one run to
// the next.
const QDate exampleDate(2026, 3, 5);

QString outputFolder;
int unfitCaptions = 0;

void settle()
{
    for (int i = 0; i < 3; ++i) {
        app::forms().activatePending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QWidget* windowOf(app::ScreenId id)
{
    app::Screen& screen = app::forms().get(id);
    if (!screen.isLoaded())
        throw std::runtime_error("a screen that should be on view is not loaded");
    return screen.window();
}

template <class T> T* control(app::ScreenId id, const char* name)
{
    T* found = windowOf(id)->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

void click(app::ScreenId id, const char* name)
{
    control<QPushButton>(id, name)->click();
    settle();
}

// Says which captions are wider (or, for wrapped labels, taller) than the
// room their control gives them.
void checkCaptions(const QString& picture, QWidget* window)
{
    const auto report = [&](QWidget* w, const QString& caption, int needed, int room, const char* what) {
        ++unfitCaptions;
        std::printf("  does not fit: %s, %s \"%s\": %s %d px, room %d px\n", qPrintable(picture),
                    qPrintable(w->objectName()), qPrintable(caption), what, needed, room);
    };
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        if (app::captionFits(*button))
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        report(button, button->text(), button->fontMetrics().horizontalAdvance(button->text()), contents.width(), "caption");
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        if (label->wordWrap()) {
            const QRect needed = metrics.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
            if (needed.height() > room.height())
                report(label, label->text(), needed.height(), room.height(), "wrapped text height");
        } else {
            const int needed = metrics.horizontalAdvance(label->text());
            if (needed > room.width())
                report(label, label->text(), needed, room.width(), "text");
        }
    }
    for (QDateEdit* date : window->findChildren<QDateEdit*>()) {
        if (date->isVisible() && date->sizeHint().width() > date->width())
            report(date, date->text(), date->sizeHint().width(), date->width(), "date box");
    }
}

void picture(app::ScreenId id, const QString& name)
{
    settle();
    QWidget* window = windowOf(id);
    const QPixmap pixmap = window->grab();
    const QString path = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
    if (!pixmap.save(path))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s (%d x %d)\n", qPrintable(path), pixmap.width(), pixmap.height());
    checkCaptions(name, window);
}

void addUser(store::Database& db, const QString& name, const QString& password)
{
    auto users = db.openRecordset(QStringLiteral("Users"));
    users->addNew();
    users->setField(QStringLiteral("Username"), name);
    users->setField(QStringLiteral("Password"), clsMD5().DigestStrToHexStr(password));
    users->update();
}

void addEntry(store::Database& db, const QString& user, QDate date, const QString& subject, const QString& body)
{
    const QString key = QStringLiteral("OvlnaRvvpt");
    auto entries = db.openRecordset(QStringLiteral("Entry"));
    entries->addNew();
    entries->setField(QStringLiteral("Date"), date);
    entries->setField(QStringLiteral("Username"), user);
    entries->setField(QStringLiteral("subject"), ScrambleText(subject, key));
    entries->setField(QStringLiteral("Entry"), ScrambleText(QString(body).replace(QStringLiteral("\n"), app::kCrlf), key));
    entries->update();
}

// The example data beyond the first user, who is added through the screens.
void addExampleData(const QString& path)
{
    auto db = store::Database::open(path);
    addUser(*db, QStringLiteral("Ben O'Hara"), QStringLiteral("harbour"));
    addEntry(*db, QStringLiteral("Anna"), exampleDate, QStringLiteral("A walk by the river"),
             QStringLiteral("Walked to the old mill before breakfast.\n"
                            "The water was high after the rain, and the herons were back.\n\n"
                            "Afternoon: letters, then bread for the week."));
    addEntry(*db, QStringLiteral("Anna"), exampleDate.addDays(-2), QStringLiteral("Market day"),
             QStringLiteral("Apples, cheese and a new notebook."));
    // More days of the month, for the calendar's marks and the find window;
    // Ben's days are never marked or found for Anna.
    addEntry(*db, QStringLiteral("Anna"), QDate(2026, 3, 12), QStringLiteral("Rain all day"),
             QStringLiteral("Stayed in and read by the window; the river is over the path again."));
    addEntry(*db, QStringLiteral("Anna"), QDate(2026, 3, 17), QStringLiteral("Herons"),
             QStringLiteral("Counted seven herons along the River Wey at dusk."));
    addEntry(*db, QStringLiteral("Anna"), QDate(2026, 3, 24), QStringLiteral("Letters"),
             QStringLiteral("Wrote to Ben about the boat trip up the river."));
    addEntry(*db, QStringLiteral("Anna"), QDate(2026, 2, 20), QStringLiteral("Frost"),
             QStringLiteral("The river was frozen at the edges."));
    addEntry(*db, QStringLiteral("Ben O'Hara"), QDate(2026, 3, 9), QStringLiteral("River trip"),
             QStringLiteral("Ben's own entry about the river."));
}

// The entry screen with its date picker's calendar open below the picker, as
// the user sees it: the written days of the month in bold.
void calendarPicture(const QString& name)
{
    settle();
    QWidget* window = windowOf(app::ScreenId::Entry);
    auto* picker = control<QDateEdit>(app::ScreenId::Entry, "dtpDate");
    QCalendarWidget* calendar = picker->calendarWidget();
    calendar->setCurrentPage(picker->date().year(), picker->date().month());
    calendar->resize(calendar->sizeHint().expandedTo(QSize(picker->width() + 60, 0)));
    const QPixmap popup = calendar->grab();
    QPixmap pixmap = window->grab();
    const QPoint below = picker->mapTo(window, QPoint(picker->width() - popup.width(), picker->height()));
    QPainter painter(&pixmap);
    painter.drawPixmap(below, popup);
    painter.setPen(Qt::darkGray);
    painter.drawRect(QRect(below, popup.size()).adjusted(0, 0, -1, -1));
    painter.end();
    const QString path = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
    if (!pixmap.save(path))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s (%d x %d)\n", qPrintable(path), pixmap.width(), pixmap.height());
}

// The find window over the entry screen, with a text typed and the list filled.
void findPicture(const QString& name, const QString& text)
{
    QAction* find = windowOf(app::ScreenId::Entry)->findChild<QAction*>(QStringLiteral("mnuFind"));
    find->trigger();
    settle();
    auto* window = windowOf(app::ScreenId::Entry)->findChild<entries::FindWindow*>();
    window->findChild<QLineEdit*>(QStringLiteral("txtFind"))->setText(text);
    while (window->searching())
        QCoreApplication::processEvents();
    const QPixmap pixmap = window->grab();
    const QString path = QDir(outputFolder).filePath(name + QStringLiteral(".png"));
    if (!pixmap.save(path))
        throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s (%d x %d)\n", qPrintable(path), pixmap.width(), pixmap.height());
    window->hide();
}

void render(const QString& databasePath)
{
    using app::ScreenId;
    app::forms().show(ScreenId::Splash);
    picture(ScreenId::Splash, QStringLiteral("splash"));
    app::forms().get<frmSplash>(ScreenId::Splash).tmrSplash_Timer();
    settle();

    // The first run, on the blank database: the log-in screen offers Add
    // User, and the first user is added on the add-user screen.
    picture(ScreenId::Login, QStringLiteral("login-first-run"));
    click(ScreenId::Login, "cmdUserOptions");
    control<QLineEdit>(ScreenId::AddUser, "txtUsername")->setText(QStringLiteral("Anna"));
    control<QLineEdit>(ScreenId::AddUser, "txtPassword")->setText(QStringLiteral("river"));
    control<QLineEdit>(ScreenId::AddUser, "txtPassword2")->setText(QStringLiteral("river"));
    picture(ScreenId::AddUser, QStringLiteral("adduser-first-run"));
    click(ScreenId::AddUser, "cmdAddUser");
    addExampleData(databasePath);

    control<QLineEdit>(ScreenId::Login, "txtUsername")->setText(QStringLiteral("Anna"));
    control<QLineEdit>(ScreenId::Login, "txtPassword")->setText(QStringLiteral("river"));
    picture(ScreenId::Login, QStringLiteral("login"));
    click(ScreenId::Login, "cmdLogin");
    picture(ScreenId::Main, QStringLiteral("main"));

    click(ScreenId::Main, "cmdOpenDatabase");
    control<QDateEdit>(ScreenId::Entry, "dtpDate")->setDate(exampleDate);
    picture(ScreenId::Entry, QStringLiteral("entry-search"));
    calendarPicture(QStringLiteral("entry-calendar"));
    findPicture(QStringLiteral("entry-find"), QStringLiteral("river"));
    click(ScreenId::Entry, "cmdEdit");
    picture(ScreenId::Entry, QStringLiteral("entry-edit"));
    click(ScreenId::Entry, "cmdCancel");
    control<QDateEdit>(ScreenId::Entry, "dtpDate")->setDate(exampleDate.addDays(1));
    click(ScreenId::Entry, "cmdAdd");
    control<QLineEdit>(ScreenId::Entry, "txtSubject")->setText(QStringLiteral("Letters from home"));
    control<QPlainTextEdit>(ScreenId::Entry, "txtEntry")->setPlainText(QStringLiteral("Two letters came today."));
    picture(ScreenId::Entry, QStringLiteral("entry-add"));
    click(ScreenId::Entry, "cmdCancel");
    click(ScreenId::Entry, "cmdReturn");

    click(ScreenId::Main, "cmdUserOptions");
    picture(ScreenId::UserOptions, QStringLiteral("useroptions"));
    click(ScreenId::UserOptions, "cmdAddUser");
    control<QLineEdit>(ScreenId::AddUser, "txtUsername")->setText(QStringLiteral("Carla"));
    picture(ScreenId::AddUser, QStringLiteral("adduser"));
    click(ScreenId::AddUser, "cmdExit");
    click(ScreenId::UserOptions, "cmdExit");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema.sql> <output folder>\n", argv[0]);
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outputFolder);

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    // The screens run as in the program, but over the example database, with
    // a lock file of their own, and with every message box written out and
    // answered instead of shown.
    app::Services& services = app::services();
    services.programFolder = [&] { return folder.path(); };
    services.openFileDialog = [] { return QString(); };
    services.endProcess = [](int) {};
    services.messageBox = [](const app::Message& m) {
        std::printf("  message box \"%s\": %s\n", qPrintable(m.title), qPrintable(QString(m.text).replace(app::kCrlf, " / ")));
        return m.buttons == app::Buttons::YesNo ? app::Answer::No : app::Answer::OK;
    };
    app::setLockFilePath(folder.filePath(QStringLiteral("single-copy.lock")));
    app::draftServices().folder = [&] { return folder.filePath(QStringLiteral("drafts")); };

    try {
        const QString database = folder.filePath(QStringLiteral("scrivlo.mdb"));
        QFile schema(QString::fromLocal8Bit(argv[1]));
        if (!schema.open(QIODevice::ReadOnly))
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        store::createDatabase(database, QString::fromUtf8(schema.readAll()));
        app::loadScreenFonts();
        screens::registerAll();
        render(database);
        app::CloseProgram();
        app::releaseSingleCopyLock();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%d caption(s) do not fit\n", unfitCaptions);
    return 0;
}
