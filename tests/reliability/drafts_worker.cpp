// SPDX-License-Identifier: GPL-3.0-or-later
// The drafts worker: types into the entry screen (offscreen, the real screen
// and the real drafts folder under $XDG_STATE_HOME) and then waits, typing
// nothing more, until it is killed; or restores the draft it is offered and
// presses Accept.
//
// Usage: drafts_worker <database> <user> <date yyyy-MM-dd> <command> [<subject file> <body file>]
//   add, edit   Add or Edit on the date, the boxes emptied, the texts typed
//   resume      the draft of the date restored, the texts typed at its end
//   accept      the draft of the date restored and Accept pressed; exits 0
//               once the entry is stored and the draft gone
// Every draft offered is printed as "offer <date> <add|edit>"; "typed" once
// the typing is done.
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "screens/entries/drafts.h"
#include "screens/entries/frmEntry.h"
#include "screens/registry.h"
#include "store/database.h"
#include "typing.h"

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace {

template <class T> T* find(const char* name)
{
    app::Screen& s = app::forms().get(app::ScreenId::Entry);
    T* w = s.window() ? s.window()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!w) {
        std::fprintf(stderr, "control %s not found\n", name);
        std::_Exit(4);
    }
    return w;
}

QString readText(const char* path)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        std::_Exit(2);
    return QString::fromUtf8(f.readAll());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 5)
        return 2;
    const QString user = QString::fromLocal8Bit(argv[2]);
    const QDate date = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);
    const QByteArray command = argv[4];
    const bool restoring = command == "resume" || command == "accept";

    app::services().messageBox = [](const app::Message& m) {
        if (!m.text.startsWith(QStringLiteral("New Entry Added!")))
            std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        return app::Answer::OK;
    };
    app::services().today = [date] { return date; };
    bool restored = false;
    app::draftServices().question = [&](const std::vector<app::DraftOffer>& offers) {
        app::DraftAnswer answer;
        for (std::size_t i = 0; i < offers.size(); ++i) {
            std::printf("offer %s %s\n", qPrintable(offers[i].date.toString(Qt::ISODate)), offers[i].editing ? "edit" : "add");
            if (restoring && offers[i].date == date)
                answer.restore = int(i);
        }
        std::fflush(stdout);
        restored = answer.restore.has_value();
        return answer;
    };

    screens::registerAll();
    app::shared().SharedDatabase = store::Database::open(QString::fromLocal8Bit(argv[1]));
    app::shared().CurrentUser = user;
    app::forms().show(app::ScreenId::Entry);
    // The question comes once the screen is on view.
    QCoreApplication::processEvents();
    if (restoring && !restored) {
        std::fprintf(stderr, "no draft of the date was offered\n");
        return 5;
    }
    auto* subject = find<QLineEdit>("txtSubject");
    auto* body = find<QPlainTextEdit>("txtEntry");
    if (command == "accept") {
        find<QPushButton>("cmdAccept")->click();
        const bool stored = !find<QPushButton>("cmdAccept")->isEnabled();
        const drafts::DraftStore store(app::draftServices().folder(),
                                       drafts::databaseIdentity(*app::shared().SharedDatabase), user);
        // Ends here, the screens as they are: what is stored is stored.
        std::fflush(nullptr);
        std::_Exit(stored && store.list(nullptr).drafts.empty() ? 0 : 6);
    }
    if (!restoring) {
        find<QPushButton>(command == "edit" ? "cmdEdit" : "cmdAdd")->click();
        subject->clear();
        body->clear();
    }
    if (argc < 7)
        return 2;
    subject->end(false);
    testing_support::typeText(subject, readText(argv[5]));
    body->moveCursor(QTextCursor::End);
    testing_support::typeText(body, readText(argv[6]));
    std::printf("typed\n");
    std::fflush(stdout);
    return application.exec();
}
