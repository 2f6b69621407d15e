// The fixture of the user administration tests: the screen fixture with the
// database opened as the log-in screen would open it, the screens registered,
// and helpers to show a screen, read the rows back and make the window active.
#pragma once

#include "app/shared.h"
#include "screen_fixture.h"
#include "screens/users/register.h"
#include "store/database.h"

#include <QApplication>
#include <QLineEdit>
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

// Stands for a screen of another group that these tests only arrive at.
class StubScreen : public app::Screen {
public:
    using Screen::Screen;

protected:
    void buildWindow(app::ScreenWindow&) override {}
};

class UsersFixture : public testing_support::ScreenFixture {
protected:
    UsersFixture()
    {
        for (app::ScreenId id : {app::ScreenId::Login, app::ScreenId::Main, app::ScreenId::UserOptions})
            app::forms().registerScreen(id, [id] { return std::make_unique<StubScreen>(id); });
        users::registerScreens();
        app::forms().setObserver([this](app::ScreenId id, const char* event) { onScreenEvent(id, event); });
    }
    ~UsersFixture() override { app::forms().setObserver({}); }

    // Opens the database as the log-in screen's load does.
    void openDatabase() { app::shared().SharedDatabase = db.open(); }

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
        for (const QVariant& v : db.column(QStringLiteral("SELECT Username FROM Users ORDER BY rowid")))
            out.push_back(v.toString());
        return out;
    }

    QString storedDigest(const QString& name) const
    {
        return db.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {name}).toString();
    }

    // What a screen saw as it was loaded: the return marker, and whether the
    // screen that showed it was still loaded.
    struct LoadSeen {
        app::ScreenId id;
        QString addUserReturnTarget;
        bool addUserLoaded;
        bool userOptionsLoaded;
    };
    std::vector<LoadSeen> loads;

private:
    void onScreenEvent(app::ScreenId id, const char* event)
    {
        if (QByteArray(event) == "Load")
            loads.push_back({id, app::shared().AddUserReturnTarget, app::forms().isLoaded(app::ScreenId::AddUser),
                             app::forms().isLoaded(app::ScreenId::UserOptions)});
    }
};

} // namespace users_test
