// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the user administration tests: the screen fixture with the
// database opened as the log-in screen would open it, every screen registered,
// and helpers to show a screen, read the rows back and make the window active.
#pragma once

#include "app/shared.h"
#include "screen_fixture.h"
#include "screens/registry.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store/store_error.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>
#include <ostream>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace users_test {

// Change Password's title, and its answer to a wrong current password.
inline const QString kChangeTitle = QStringLiteral("Change Password");
inline const QString kWrongCurrent = QStringLiteral("The password does not match the user password.");

// The last question before a user is deleted.
inline const QString kLastDeletionWarning =
    QStringLiteral("Are you sure you want to delete this user, all the entries this user has made will be deleted.\r\n"
                   "This will be the last warning message.");

class UsersFixture : public testing_support::ScreenFixture {
protected:
    UsersFixture()
    {
        screens::registerAll();
        app::forms().setObserver([this](app::ScreenId id, app::ScreenEvent event) { onScreenEvent(id, event); });
    }
    ~UsersFixture() override { app::forms().setObserver({}); }

    // Opens the database as the log-in screen's load does.
    void openDatabase() { app::shared().SharedDatabase = journal().open(); }

    // The journal the screens work on: the file in the program's folder,
    // unless a test puts its journal on the server.
    virtual const testing_support::TestJournal& journal() const { return db; }

    // Loads and shows a screen, runs its activation, and makes its window the
    // active one so that the keyboard focus moves as it does for a user.
    void showScreen(app::ScreenId id)
    {
        app::forms().show(id);
        settle();
        activate(id);
    }

    void activate(app::ScreenId id)
    {
        QWidget* w = app::forms().get(id).window();
        ASSERT_NE(w, nullptr);
        w->activateWindow();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    template <class T> T* box(app::ScreenId id, const char* name) { return control<T>(id, QString::fromLatin1(name)); }

    std::vector<QString> userNames() const
    {
        std::vector<QString> out;
        for (const QVariant& v : journal().column(QStringLiteral("SELECT Username FROM Users ORDER BY rowid")))
            out.push_back(v.toString());
        return out;
    }

    // Adds count entries for the user, one a day from 1 January 2000, in one
    // transaction (the screens never read them back, so the texts are plain).
    void addEntries(const QString& user, int count) const
    {
        auto database = journal().open();
        store::Transaction t(*database);
        auto rs = database->openRecordset(QStringLiteral("Entry"));
        for (int i = 0; i < count; ++i) {
            rs->addNew();
            rs->setField(QStringLiteral("Username"), user);
            rs->setField(QStringLiteral("Date"), QDate(2000, 1, 1).addDays(i));
            rs->setField(QStringLiteral("Subject"), QStringLiteral("subject"));
            rs->setField(QStringLiteral("Entry"), QStringLiteral("body"));
            rs->update();
        }
        t.commit();
    }

    qlonglong entriesOf(const QString& user) const
    {
        return journal().scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username = ?1"), {user}).toLongLong();
    }

    QString storedDigest(const QString& name) const
    {
        return journal().scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {name}).toString();
    }

    // What a screen saw as it was loaded: the return marker, and whether the
    // screen that showed it was still loaded.
    struct LoadSeen {
        app::ScreenId id;
        app::AddUserReturnTarget addUserReturnTarget;
        bool addUserLoaded;
        bool userOptionsLoaded;
    };
    std::vector<LoadSeen> loads;

private:
    void onScreenEvent(app::ScreenId id, app::ScreenEvent event)
    {
        if (event == app::ScreenEvent::Load)
            loads.push_back({id, app::shared().AddUserReturnTarget, app::forms().isLoaded(app::ScreenId::AddUser),
                             app::forms().isLoaded(app::ScreenId::UserOptions)});
    }
};

// The user options screen opened as its openers open it.
class OptionsFixture : public UsersFixture {
protected:
    enum class Mode { Idle, ChangePending, DeletePending };

    void open(app::ReturnTarget returnTarget = app::ReturnTarget::Main)
    {
        if (!app::shared().SharedDatabase)
            openDatabase();
        app::shared().ReturnTarget = returnTarget;
        showScreen(app::ScreenId::UserOptions);
    }

    template <class T = QWidget> T* c(const char* name) { return box<T>(app::ScreenId::UserOptions, name); }
    QLineEdit* current() { return c<QLineEdit>("txtCurrentPassword"); }
    QLineEdit* fresh() { return c<QLineEdit>("txtNewPassword"); }
    QLineEdit* retype() { return c<QLineEdit>("txtRetypePassword"); }
    QPushButton* button(const char* name) { return c<QPushButton>(name); }
    QListWidget* list() { return c<QListWidget>("lstUsers"); }

    QStringList listed()
    {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            names << list()->item(i)->text();
        return names;
    }
    void select(const QString& name)
    {
        const auto found = list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list()->setCurrentItem(found.first());
    }

    // Picks an operation for the selected user, answering its prompt.
    void pickChange()
    {
        script.expectMessage(QStringLiteral("Please enter the current password, the new password and the new password again."),
                             QStringLiteral("Change Password"), app::Icon::Exclamation);
        button("cmdChangePassword")->click();
    }
    void pickDelete()
    {
        script.expectMessage(QStringLiteral("Please enter the password for the user in the 'Current Password' box"),
                             QStringLiteral("Delete User"), app::Icon::Exclamation);
        button("cmdDeleteUser")->click();
    }

    // Presses Apply on a pending deletion, answering Yes to the last question
    // and expecting the confirmation.
    void applyDeletion()
    {
        script.expectMessage(kLastDeletionWarning, QStringLiteral("Delete User"), app::Icon::Exclamation, app::Answer::Yes,
                             app::Buttons::YesNo);
        script.expectMessage(QStringLiteral("User and entries deleted"), QStringLiteral("Delete User"),
                             app::Icon::Information);
        button("cmdApply")->click();
    }

    // Every update of a row fails from now on, as a file locked by another
    // program refuses it, until setBeforeWrite({}).
    void refuseUpdates()
    {
        app::shared().SharedDatabase->setBeforeWrite([](const char* op) {
            if (QByteArray(op) == "update")
                throw store::StoreError(store::ErrorKind::Locked,
                                        QStringLiteral("The database file is locked by another program."));
        });
    }

    // The enabled state of every control, and SelectedOperation, as the mode
    // table gives them.
    void expectMode(Mode mode)
    {
        const bool idle = mode == Mode::Idle;
        const bool change = mode == Mode::ChangePending;
        const struct { const char* name; bool enabled; } table[] = {
            {"Label1", true}, {"lstUsers", true}, {"cmdExit", true},
            {"cmdAddUser", idle}, {"cmdDeleteUser", idle}, {"cmdChangePassword", idle},
            {"cmdApply", !idle}, {"cmdCancel", !idle},
            {"lblCurrentPassword", !idle}, {"txtCurrentPassword", !idle},
            {"lblNewPassword", change}, {"txtNewPassword", change},
            {"lblRetypePassword", change}, {"txtRetypePassword", change},
        };
        for (const auto& e : table)
            EXPECT_EQ(c(e.name)->isEnabled(), e.enabled) << e.name;
        using app::UserOperation;
        EXPECT_EQ(app::shared().SelectedOperation,
                  idle ? UserOperation::None : change ? UserOperation::ChangePassword : UserOperation::Delete);
    }
};

} // namespace users_test
