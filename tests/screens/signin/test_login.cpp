// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the log-in screen: its layout, the first-run warning, signing in,
// every refusal, proper-casing of the name on a real focus change, Exit, and
// failures of the database under the open screen. The ways to the user
// screens and back are in test_first_run.cpp.
#include "signin_fixture.h"

#include "app/runtime.h"
#include "app/services.h"
#include "app/shared.h"

#include <QLabel>

using namespace signin_tests;
using app::ScreenId;

namespace {

QString lookupStatement(const QString& typed)
{
    return QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE Users.Username ='") +
           QString(typed).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("';");
}

QRect twips(int left, int top, int width, int height)
{
    return QRect(app::twipsToPixels(left), app::twipsToPixels(top), app::twipsToPixels(width), app::twipsToPixels(height));
}

} // namespace

class LoginTest : public SigninFixture {
protected:
    // The log-in window shown and active, so that the focus really moves.
    QWidget* openActiveLogin()
    {
        openLogin();
        QWidget* w = app::forms().get(ScreenId::Login).window();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }
};

// ---------------------------------------------------------------- layout

TEST_F(LoginTest, WindowIsFixedWhiteAndHasNoMinimiseOrMaximise)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openLogin();
    app::ScreenWindow* w = app::forms().get(ScreenId::Login).window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Log In"));
    EXPECT_EQ(w->size(), QSize(257, 121));
    EXPECT_EQ(w->minimumSize(), w->size());
    EXPECT_EQ(w->maximumSize(), w->size());
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(w->autoFillBackground());
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(LoginTest, ControlsStandWhereTheyBelongInTheScreenFont)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openLogin();
    const struct {
        const char* name;
        QRect place;
        const char* caption;
    } table[] = {
        {"lblUsername", twips(360, 360, 735, 255), "Username"},
        {"txtUsername", twips(1320, 360, 2295, 285), ""},
        {"lblPassword", twips(360, 720, 735, 255), "Password"},
        {"txtPassword", twips(1320, 720, 2295, 285), ""},
        {"cmdLogin", twips(2760, 1200, 855, 375), "Log In"},
        {"cmdUserOptions", twips(360, 1200, 1215, 375), "User Options"},
        {"cmdExit", twips(1800, 1200, 855, 375), "Exit"},
    };
    const QFont font = app::screenFont(8.25);
    for (const auto& row : table) {
        QWidget* c = control<QWidget>(ScreenId::Login, QLatin1String(row.name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->geometry(), row.place) << row.name;
        EXPECT_EQ(c->font().family(), font.family()) << row.name;
        EXPECT_DOUBLE_EQ(c->font().pointSizeF(), 8.25) << row.name;
        if (auto* l = qobject_cast<QLabel*>(c)) {
            EXPECT_EQ(l->text(), QLatin1String(row.caption));
            EXPECT_TRUE(l->alignment() & Qt::AlignRight) << row.name;
        } else if (auto* b = qobject_cast<QPushButton*>(c)) {
            EXPECT_EQ(b->text(), QLatin1String(row.caption));
        } else if (auto* t = qobject_cast<QLineEdit*>(c)) {
            EXPECT_TRUE(t->text().isEmpty()) << row.name;
        }
    }
    expectCaptionsFit(app::forms().get(ScreenId::Login).window());
    // The other caption the button takes must fit too.
    loginButton("cmdUserOptions")->setText(QStringLiteral("Add User"));
    expectCaptionsFit(app::forms().get(ScreenId::Login).window());
}

TEST_F(LoginTest, LogInIsTheDefaultButtonAndThePasswordIsMasked)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openLogin();
    EXPECT_TRUE(loginButton("cmdLogin")->isDefault());
    for (const char* name : {"cmdLogin", "cmdUserOptions", "cmdExit"})
        EXPECT_FALSE(loginButton(name)->autoDefault()) << name;
    EXPECT_FALSE(loginButton("cmdUserOptions")->isDefault());
    EXPECT_FALSE(loginButton("cmdExit")->isDefault());
    QTest::keyClicks(txtPassword(), QStringLiteral("abc d"));
    EXPECT_EQ(txtPassword()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(txtPassword()->text(), QStringLiteral("abc d"));
    EXPECT_EQ(txtPassword()->displayText(), QStringLiteral("*****"));
}

TEST_F(LoginTest, NameBoxHasTheFocusAndTabFollowsTheTabOrder)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    QWidget* w = openActiveLogin();
    ASSERT_EQ(w->focusWidget(), txtUsername());
    const QStringList expected{QStringLiteral("txtPassword"), QStringLiteral("cmdLogin"), QStringLiteral("cmdUserOptions"),
                               QStringLiteral("cmdExit"), QStringLiteral("txtUsername")};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
        seen << w->focusWidget()->objectName();
    }
    EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------- activation

TEST_F(LoginTest, EmptyUsersTableWarnsAndTurnsTheButtonIntoAddUser)
{
    app::shared().AddUserReturnTarget = app::AddUserReturnTarget::None;
    app::forms().show(ScreenId::Login);
    // Before the activation the button has its design caption.
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("User Options"));
    script.expectMessage(kFirstRunWarning, QStringLiteral("User Options"), app::Icon::Exclamation);
    settle();
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("Add User"));
    EXPECT_TRUE(app::shared().NoUsersAtLogin);
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Login);
}

TEST_F(LoginTest, WithUsersTheButtonReadsUserOptionsAndTheMarkersAreCleared)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    // Left over from an earlier activation with an empty table.
    app::shared().AddUserReturnTarget = app::AddUserReturnTarget::Login;
    app::shared().NoUsersAtLogin = true;
    openLogin();
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("User Options"));
    EXPECT_FALSE(app::shared().NoUsersAtLogin);
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::None);
    ASSERT_TRUE(app::shared().SharedRecordset);
    EXPECT_FALSE(app::shared().SharedRecordset->isOpen());
}

// ---------------------------------------------------------------- signing in

struct SignInCase {
    const char* stored;
    const char* password;
    const char* typed;
};

void PrintTo(const SignInCase& c, std::ostream* os)
{
    *os << "stored " << c.stored << ", typed " << c.typed;
}

class LoginSignInTest : public LoginTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(LoginSignInTest, SignsInTheStoredUserAndOpensTheMenu)
{
    const SignInCase c = GetParam();
    const QString stored = QString::fromUtf8(c.stored);
    const QString typed = QString::fromUtf8(c.typed);
    db.addUser(stored, QString::fromUtf8(c.password));
    db.addUser(QStringLiteral("Someone Else"), QStringLiteral("other"));
    openLogin();
    takeEvents();
    signIn(typed, QString::fromUtf8(c.password));
    // The statement as it stood when the menu was called up.
    EXPECT_EQ(sqlAt[QStringLiteral("Main.Load")], lookupStatement(typed));
    EXPECT_EQ(app::shared().CurrentUser, stored);
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Login));
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    // The menu is shown before the log-in screen goes, and activated after.
    EXPECT_EQ(takeEvents(), (QStringList{"Main.Initialize", "Main.Load", "Login.Unload", "Main.Activate"}));
    EXPECT_EQ(control<QLabel>(ScreenId::Main, QStringLiteral("lblWelcome"))->text(), QStringLiteral("Welcome, ") + stored);
}

INSTANTIATE_TEST_SUITE_P(Names, LoginSignInTest,
                         ::testing::Values(SignInCase{"Alice", "secret", "Alice"},
                                           SignInCase{"Alice", "secret", "ALICE"},
                                           SignInCase{"Alice", "secret", "alice"},
                                           SignInCase{"O'Brien", "pw", "O'Brien"},
                                           SignInCase{"O'Brien", "pw", "o'bRIEN"},
                                           SignInCase{"\xc3\x89mile", "pw", "\xc3\xa9MILE"},      // Émile typed as éMILE
                                           SignInCase{"Euro", "pa\xe2\x82\xac\xe2\x82\xac", "Euro"}, // a password with €
                                           SignInCase{"Blank", "", "Blank"}));

TEST_F(LoginTest, EnterInThePasswordBoxSignsIn)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openActiveLogin();
    QTest::keyClicks(txtUsername(), QStringLiteral("Alice"));
    QTest::keyClick(txtUsername(), Qt::Key_Tab);
    QTest::keyClicks(txtPassword(), QStringLiteral("secret"));
    QTest::keyClick(txtPassword(), Qt::Key_Return);
    settle();
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Login));
}

TEST_F(LoginTest, EnterInTheNameBoxLooksTheNameUpAsTyped)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openActiveLogin();
    txtPassword()->setText(QStringLiteral("secret"));
    QTest::keyClicks(txtUsername(), QStringLiteral("aLICE"));
    QTest::keyClick(txtUsername(), Qt::Key_Return);
    settle();
    // The focus never left the box, so the name was not proper-cased first.
    EXPECT_EQ(sqlAt[QStringLiteral("Main.Load")], lookupStatement(QStringLiteral("aLICE")));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
}

TEST_F(LoginTest, StoredDigestIsComparedWithoutRegardToLetterCase)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    db.exec(QStringLiteral("UPDATE Users SET Password = lower(Password)"));
    ASSERT_NE(db.scalar(QStringLiteral("SELECT Password FROM Users")).toString(),
              db.scalar(QStringLiteral("SELECT upper(Password) FROM Users")).toString());
    openLogin();
    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    const char* password;
    const char* message;
    const char* nameAfter;
    const char* passwordAfter;
    const char* focusAfter;
    bool lookedUp;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << "name \"" << c.name << "\", password \"" << c.password << "\"";
}

class LoginRefusalTest : public LoginTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LoginRefusalTest, RefusesWithItsMessageAndLeavesTheBoxesAsDescribed)
{
    const RefusalCase c = GetParam();
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    QWidget* w = openActiveLogin();
    txtUsername()->setText(QString::fromUtf8(c.name));
    txtPassword()->setText(QString::fromUtf8(c.password));
    txtUsername()->setFocus();
    script.expectMessage(QString::fromUtf8(c.message), QStringLiteral("Login Error"), app::Icon::Exclamation);
    loginButton("cmdLogin")->click();
    settle();
    EXPECT_EQ(txtUsername()->text(), QString::fromUtf8(c.nameAfter));
    EXPECT_EQ(txtPassword()->text(), QString::fromUtf8(c.passwordAfter));
    EXPECT_EQ(w->focusWidget()->objectName(), QLatin1String(c.focusAfter));
    EXPECT_EQ(app::shared().SqlText.isEmpty(), !c.lookedUp);
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LoginRefusalTest,
    ::testing::Values(
        RefusalCase{"", "secret", "Please enter a username", "", "secret", "txtUsername", false},
        RefusalCase{"Nobody", "secret", "The user name does not exist, please enter the correct user name", "", "secret",
                    "txtUsername", true},
        // Spaces are text: the name is looked up and not found.
        RefusalCase{"   ", "secret", "The user name does not exist, please enter the correct user name", "", "secret",
                    "txtUsername", true},
        RefusalCase{"Alice", "wrong", "Incorrect Password", "Alice", "", "txtPassword", true},
        // Letter case matters in a password, and it is not trimmed.
        RefusalCase{"Alice", "Secret", "Incorrect Password", "Alice", "", "txtPassword", true},
        RefusalCase{"Alice", "secret ", "Incorrect Password", "Alice", "", "txtPassword", true},
        RefusalCase{"Alice", "", "Incorrect Password", "Alice", "", "txtPassword", true}));

TEST_F(LoginTest, NullStoredPasswordMatchesNoPassword)
{
    db.exec(QStringLiteral("INSERT INTO Users (Username, Password) VALUES ('Nully', NULL)"));
    openLogin();
    for (const QString& password : {QString(), QStringLiteral("anything")}) {
        script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), app::Icon::Exclamation);
        signIn(QStringLiteral("Nully"), password);
        EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
        EXPECT_TRUE(app::forms().isLoaded(ScreenId::Login));
    }
}

struct NonAnsiCase {
    const char* name;
    const char* password;
    const char* box;
    const char* focusAfter;
};

void PrintTo(const NonAnsiCase& c, std::ostream* os)
{
    *os << c.box;
}

class LoginNonAnsiTest : public LoginTest, public ::testing::WithParamInterface<NonAnsiCase> {};

TEST_P(LoginNonAnsiTest, CharacterOutsideTheCodePageIsRefusedBeforeAnyLookup)
{
    const NonAnsiCase c = GetParam();
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    QWidget* w = openActiveLogin();
    const QString name = QString::fromUtf8(c.name);
    const QString password = QString::fromUtf8(c.password);
    script.expectMessageContaining(QStringLiteral("The %1 holds the character").arg(QLatin1String(c.box)),
                                   QStringLiteral("Login Error"), app::Icon::Exclamation);
    signIn(name, password);
    EXPECT_TRUE(app::shared().SqlText.isEmpty());
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    // Nothing typed is lost; the focus goes to the box to correct.
    EXPECT_EQ(txtUsername()->text(), name);
    EXPECT_EQ(txtPassword()->text(), password);
    EXPECT_EQ(w->focusWidget()->objectName(), QLatin1String(c.focusAfter));
}

INSTANTIATE_TEST_SUITE_P(Boxes, LoginNonAnsiTest,
                         ::testing::Values(NonAnsiCase{"\xce\xa9mega", "secret", "user name box", "txtUsername"},
                                           NonAnsiCase{"Alice", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c",
                                                       "password box", "txtPassword"}));

// ---------------------------------------------------------------- proper case

enum class Move { Tab, ShiftTab, Mouse };

struct ProperCase {
    const char* typed;
    const char* expected;
    Move move;
    const char* focusAfter;
};

void PrintTo(const ProperCase& c, std::ostream* os)
{
    *os << c.typed << " -> " << c.expected << " (focus to " << c.focusAfter << ")";
}

class LoginProperCaseTest : public LoginTest, public ::testing::WithParamInterface<ProperCase> {};

TEST_P(LoginProperCaseTest, NameIsProperCasedWhenTheFocusLeavesTheBox)
{
    const ProperCase c = GetParam();
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    QWidget* w = openActiveLogin();
    const QString typed = QString::fromUtf8(c.typed);
    // Key clicks name ASCII keys only; other letters are typed in as text.
    bool ascii = true;
    for (QChar ch : typed)
        ascii = ascii && ch.unicode() < 128;
    if (ascii)
        QTest::keyClicks(txtUsername(), typed);
    else
        txtUsername()->insert(typed);
    switch (c.move) {
    case Move::Tab: QTest::keyClick(txtUsername(), Qt::Key_Tab); break;
    case Move::ShiftTab: QTest::keyClick(txtUsername(), Qt::Key_Tab, Qt::ShiftModifier); break;
    case Move::Mouse: QTest::mouseClick(txtPassword(), Qt::LeftButton); break;
    }
    EXPECT_EQ(w->focusWidget()->objectName(), QLatin1String(c.focusAfter));
    EXPECT_EQ(txtUsername()->text(), QString::fromUtf8(c.expected));
    // The box shows the beginning of the name it was given.
    EXPECT_EQ(txtUsername()->cursorPosition(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, LoginProperCaseTest,
                         ::testing::Values(ProperCase{"jOHN smith", "John Smith", Move::Tab, "txtPassword"},
                                           ProperCase{"o'neil", "O'neil", Move::Tab, "txtPassword"},
                                           ProperCase{"mary-ann smith", "Mary-ann Smith", Move::Tab, "txtPassword"},
                                           ProperCase{"\xc3\xa9MILE zola", "\xc3\x89mile Zola", Move::Tab, "txtPassword"},
                                           ProperCase{"jOHN smith", "John Smith", Move::ShiftTab, "cmdExit"},
                                           ProperCase{"jOHN smith", "John Smith", Move::Mouse, "txtPassword"}));

TEST_F(LoginTest, IncorrectPasswordProperCasesTheNameWhileTheWindowIsNotYetActiveAgain)
{
    db.addUser(QStringLiteral("John Smith"), QStringLiteral("secret"));
    QWidget* w = openActiveLogin();
    QTest::keyClicks(txtUsername(), QStringLiteral("jOHN smith"));
    script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), app::Icon::Exclamation);
    // A real message box takes the activation, and may return before the
    // log-in window is active again: the focus then moves without a
    // focus-out reaching the name box.
    QWidget box;
    box.setWindowTitle(QStringLiteral("Login Error"));
    const auto scripted = app::services().messageBox;
    app::services().messageBox = [&](const app::Message& m) {
        box.show();
        box.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        return scripted(m);
    };
    // Enter signs in without moving the focus out of the name box.
    QTest::keyClick(txtUsername(), Qt::Key_Return);
    EXPECT_FALSE(w->isActiveWindow());
    EXPECT_EQ(w->focusWidget(), txtPassword());
    EXPECT_EQ(txtUsername()->text(), QStringLiteral("John Smith"));
    EXPECT_EQ(txtUsername()->cursorPosition(), 0);
}

TEST_F(LoginTest, NameIsLeftAloneWhenAnotherWindowTakesTheActivation)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    QWidget* w = openActiveLogin();
    QTest::keyClicks(txtUsername(), QStringLiteral("jOHN smith"));
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(txtUsername()->text(), QStringLiteral("jOHN smith"));
    // Back in the log-in window the focus is still in the box.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(w->focusWidget(), txtUsername());
    EXPECT_EQ(txtUsername()->text(), QStringLiteral("jOHN smith"));
    // A real move within the screen still proper-cases it.
    QTest::keyClick(txtUsername(), Qt::Key_Tab);
    EXPECT_EQ(txtUsername()->text(), QStringLiteral("John Smith"));
}

// ---------------------------------------------------------------- other buttons

TEST_F(LoginTest, ExitClosesTheDatabaseAndEndsTheRun)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openLogin();
    std::shared_ptr<store::Database> database = app::shared().SharedDatabase;
    ASSERT_TRUE(database && database->isOpen());
    loginButton("cmdExit")->click();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_EQ(script.lastExitCode(), 0);
    EXPECT_FALSE(database->isOpen());
    EXPECT_FALSE(app::forms().anyLoaded());
}

// ---------------------------------------------------------------- database failures

TEST_F(LoginTest, FailedLookupIsReportedAndTheScreenStaysUsable)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    openLogin();
    db.exec(QStringLiteral("DROP TABLE Users"));
    script.expectMessageContaining(QStringLiteral("Users"), QStringLiteral("Database Error"), app::Icon::Exclamation);
    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    EXPECT_EQ(txtUsername()->text(), QStringLiteral("Alice"));
    EXPECT_EQ(txtPassword()->text(), QStringLiteral("secret"));
    // Once the table is back, the same screen signs in.
    db.exec(QStringLiteral("CREATE TABLE Users (Username TEXT, Password TEXT)"));
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    loginButton("cmdLogin")->click();
    settle();
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
}

TEST_F(LoginTest, FailedUserCountIsReportedAndExitStillWorks)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    app::forms().show(ScreenId::Login);
    db.exec(QStringLiteral("DROP TABLE Users"));
    script.expectMessageContaining(QStringLiteral("Users"), QStringLiteral("Database Error"), app::Icon::Exclamation);
    settle();
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    EXPECT_EQ(loginButton("cmdUserOptions")->text(), QStringLiteral("User Options"));
    loginButton("cmdExit")->click();
    EXPECT_EQ(script.endProcessCalls(), 1);
}
