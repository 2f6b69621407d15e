// SPDX-License-Identifier: GPL-3.0-or-later
// What every test of the entry screen starts from: the entry screen and the
// main menu registered, "today" fixed, the way in through the main menu's
// Open Database, and the entry screen's controls reached by name.
#pragma once

#include "app/forms.h"
#include "app/shared.h"
#include "screen_fixture.h"
#include "screens/entries/frmEntry.h"
#include "screens/signin/frmMain.h"
#include "store/database.h"

#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace testing_support {

// The date the entry screen opens on in these tests.
inline const QDate kEntryScreenToday{2026, 12, 5};

class EntryScreenFixture : public ScreenFixture {
protected:
    EntryScreenFixture()
    {
        script.setToday(kEntryScreenToday);
        app::forms().registerScreen(app::ScreenId::Entry, [] { return std::make_unique<frmEntry>(); });
        app::forms().registerScreen(app::ScreenId::Main, [] { return std::make_unique<frmMain>(); });
    }

    // Signed in as `user` on the main menu of `database`.
    void showMenu(std::shared_ptr<store::Database> database, const QString& user)
    {
        app::shared().SharedDatabase = std::move(database);
        app::shared().CurrentUser = user;
        app::forms().show(app::ScreenId::Main);
        settle();
    }
    // Open Database pressed on the main menu: the entry screen loaded, the
    // menu hidden.
    void openFromMenu()
    {
        QPushButton* open = control<QPushButton>(app::ScreenId::Main, QStringLiteral("cmdOpenDatabase"));
        ASSERT_NE(open, nullptr);
        open->click();
        settle();
        ASSERT_TRUE(app::forms().isLoaded(app::ScreenId::Entry));
        ASSERT_FALSE(app::forms().get(app::ScreenId::Main).isVisible());
    }

    frmEntry& screen() { return app::forms().get<frmEntry>(app::ScreenId::Entry); }
    template <class T> T* ctl(const char* name) { return control<T>(app::ScreenId::Entry, QString::fromLatin1(name)); }
    QDateEdit* date() { return ctl<QDateEdit>("dtpDate"); }
    QLineEdit* subject() { return ctl<QLineEdit>("txtSubject"); }
    QPlainTextEdit* body() { return ctl<QPlainTextEdit>("txtEntry"); }
    void pick(const QDate& d) { date()->setDate(d); }
    void click(const char* name) { QTest::mouseClick(ctl<QPushButton>(name), Qt::LeftButton); }
};

} // namespace testing_support
