// SPDX-License-Identifier: GPL-3.0-or-later
// The add-user screen: its layout, the checks of Add User in their order, the
// stored row, the proper-casing of the name on a real focus change, the
// return to the opener, and what a refused character or a failing database
// leaves behind.
#include "users_fixture.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "crypto/clsMD5.h"
#include "encrypted_user.h"
#include "screens/users/frmAddUser.h"

#include <QImage>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QLabel>

using app::Icon;
using app::ScreenId;

namespace users_test {
namespace {

// The messages contain "\r\n" breaks exactly as the screen shows them, and the tests compare them
// whole.
const QString kNotUnique = QStringLiteral("The username you have chosen is not unique.\r\nPlease select another username.");
const QString kNoName = QStringLiteral("Please enter a username");
const QString kNoPasswords = QStringLiteral("Please enter two identical passwords");
const QString kNoMatch = QStringLiteral("The two passwords do not match.\r\nPlease retype both passwords.");

using Target = app::AddUserReturnTarget;

// Each control accessor looks the control up by object name on every call, so it still finds it
// after the screen has been unloaded and shown again.
class AddUserTest : public UsersFixture {
protected:
    // Opens the add-user screen as an opener would: marker set, then shown.
    void open(app::AddUserReturnTarget returnTarget = app::AddUserReturnTarget::None)
    {
        // The marker must be set before the screen is shown, because the Exit caption is taken
        // from it then.
        openDatabase();
        app::shared().AddUserReturnTarget = returnTarget;
        showScreen(ScreenId::AddUser);
    }

    QLineEdit* name() { return box<QLineEdit>(ScreenId::AddUser, "txtUsername"); }
    QLineEdit* password() { return box<QLineEdit>(ScreenId::AddUser, "txtPassword"); }
    QLineEdit* password2() { return box<QLineEdit>(ScreenId::AddUser, "txtPassword2"); }
    QPushButton* addButton() { return box<QPushButton>(ScreenId::AddUser, "cmdAddUser"); }
    QPushButton* exitButton() { return box<QPushButton>(ScreenId::AddUser, "cmdExit"); }

    // setText moves no focus, so text typed through this helper is not proper-cased unless a test
    // moves focus itself.
    void type(const QString& n, const QString& p, const QString& p2)
    {
        name()->setText(n);
        password()->setText(p);
        password2()->setText(p2);
    }
};

// ---------------------------------------------------------------- layout

TEST_F(AddUserTest, ControlsStandWhereDesignedWithTheirCaptions)
{
    open();
    // Positions and sizes are given in twips, and each one is converted with twipsToPixels before
    // comparing.
    struct Placed { const char* name; int left, top, width, height; const char* caption; };
    const Placed table[] = {
        {"Label1", 240, 240, 5655, 255, "Please enter user details."},
        {"lblUsername", 360, 720, 1455, 255, "Username"},
        {"txtUsername", 2160, 720, 1935, 285, ""},
        {"txtPassword", 2160, 1200, 1935, 285, ""},
        {"txtPassword2", 2160, 1560, 1935, 285, ""},
        {"lblPassword", 360, 1200, 1455, 255, "Password"},
        {"Label2", 360, 1560, 1455, 255, "Retype Password"},
        {"cmdAddUser", 4440, 720, 1095, 375, "Add User"},
        {"cmdExit", 4440, 1200, 1095, 615, "Exit"},
    };
    for (const Placed& p : table) {
        SCOPED_TRACE(p.name);
        QWidget* w = box<QWidget>(ScreenId::AddUser, p.name);
        // An ASSERT inside the loop ends the whole test at the first missing control.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), QRect(app::twipsToPixels(p.left), app::twipsToPixels(p.top),
                                       app::twipsToPixels(p.width), app::twipsToPixels(p.height)));
        EXPECT_EQ(w->font(), app::screenFont());
        EXPECT_TRUE(w->isEnabled());
        // The text is read by widget type: labels and buttons must carry their captions, and edit
        // boxes must start empty.
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        EXPECT_EQ(text, QString::fromLatin1(p.caption));
    }
    // Alignment is tested as a flag, so other alignment bits may be set as well.
    EXPECT_TRUE(box<QLabel>(ScreenId::AddUser, "Label1")->alignment() & Qt::AlignHCenter);
    for (const char* l : {"lblUsername", "lblPassword", "Label2"})
        EXPECT_TRUE(box<QLabel>(ScreenId::AddUser, l)->alignment() & Qt::AlignRight) << l;
}

TEST_F(AddUserTest, WindowIsFixedWhiteAndWithoutMinimiseOrMaximise)
{
    open();
    app::ScreenWindow* w = app::forms().get(ScreenId::AddUser).window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Add User"));
    // Equal minimum and maximum sizes of 6015 by 2175 twips keep the window from being resized.
    EXPECT_EQ(w->minimumSize(), QSize(app::twipsToPixels(6015), app::twipsToPixels(2175)));
    EXPECT_EQ(w->maximumSize(), w->minimumSize());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // A white palette shows only because autoFillBackground is on.
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(w->autoFillBackground());
}

TEST_F(AddUserTest, PasswordsAreMaskedWithAsterisksAndTheNameIsNot)
{
    open();
    type(QStringLiteral("Alice"), QStringLiteral("abc"), QStringLiteral("abcd"));
    EXPECT_EQ(name()->displayText(), QStringLiteral("Alice"));
    // One asterisk per character: "abc" shows "***" and "abcd" shows "****".
    EXPECT_EQ(password()->displayText(), QStringLiteral("***"));
    EXPECT_EQ(password2()->displayText(), QStringLiteral("****"));
    // No length limit applies, so all 4000 characters are kept.
    const QString long4000(4000, QLatin1Char('x'));
    name()->setText(long4000);
    EXPECT_EQ(name()->text(), long4000) << "no length limit";
}

TEST_F(AddUserTest, FocusStartsInTheNameAndTabFollowsTheDesignedOrder)
{
    open();
    EXPECT_EQ(QApplication::focusWidget(), name());
    // Five Tabs pass through the passwords and both buttons, then wrap from Exit back to the name.
    const std::vector<QWidget*> order = {password(), password2(), addButton(), exitButton(), name()};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Add User is the default button, which the Return tests below depend on.
    EXPECT_TRUE(addButton()->isDefault());
    EXPECT_FALSE(exitButton()->isDefault());
}

TEST_F(AddUserTest, ExitCaptionFollowsTheOpener)
{
    const struct { Target target; const char* caption; } table[] = {
        {Target::Options, "Return to Options"}, {Target::Login, "Return to Login"}, {Target::None, "Exit"},
    };
    openDatabase();
    for (const auto& c : table) {
        SCOPED_TRACE(c.caption);
        app::shared().AddUserReturnTarget = c.target;
        // Each marker gets its own show and unload, so the caption is chosen afresh. settle() is
        // called after each unload, before the next show.
        app::forms().show(ScreenId::AddUser);
        EXPECT_EQ(exitButton()->text(), QString::fromLatin1(c.caption));
        app::forms().unload(ScreenId::AddUser);
        settle();
    }
}

TEST_F(AddUserTest, EveryExitCaptionFitsItsTallButtonWrappedOntoTwoLines)
{
    openDatabase();
    for (Target target : {Target::Options, Target::Login, Target::None}) {
        // The target is traced as an int because the enum cannot be printed directly.
        SCOPED_TRACE(int(target));
        app::shared().AddUserReturnTarget = target;
        app::forms().show(ScreenId::AddUser);
        for (QPushButton* button : {addButton(), exitButton()})
            EXPECT_TRUE(app::captionFits(*button)) << button->text().toStdString();
        app::forms().unload(ScreenId::AddUser);
        settle();
    }
    // "Return to Options" is wider than its button on one line; it fits only
    // because the caption wraps, and the button draws it so.
    app::shared().AddUserReturnTarget = app::AddUserReturnTarget::Options;
    app::forms().show(ScreenId::AddUser);
    QPushButton* exit = exitButton();
    // The one-line width exceeds the button width less 4 pixels, so the caption cannot fit
    // unwrapped.
    const int oneLine = exit->fontMetrics().horizontalAdvance(exit->text());
    EXPECT_GT(oneLine, exit->width() - 4);
    // Drawn, the caption's dark pixels stand in two bands of rows: two lines.
    const QImage picture = exit->grab().toImage();
    // Rows inside a 4-pixel border are scanned. A row is dark if any pixel has lightness below
    // 110, and each change from light to dark starts a band, so two text lines separated by a gap
    // give 2.
    int bands = 0;
    bool inBand = false;
    for (int y = 4; y < picture.height() - 4; ++y) {
        bool dark = false;
        for (int x = 4; x < picture.width() - 4 && !dark; ++x)
            dark = QColor(picture.pixel(x, y)).lightness() < 110;
        if (dark && !inBand)
            ++bands;
        inBand = dark;
    }
    EXPECT_EQ(bands, 2);
}

// ---------------------------------------------------------------- checks

TEST_F(AddUserTest, EachRefusalShowsItsMessageInOrderAndChangesNothing)
{
    // Alice exists before the screen opens, so the uniqueness check has a name to find.
    db.addUser(QStringLiteral("Alice"), QStringLiteral("pw"));
    // The rows show which check wins. An empty name is reported even with mismatched passwords,
    // and a duplicate name in any case wins over empty or mismatched passwords. Empty passwords
    // are reported before a mismatch, and both a case difference and a trailing space count as a
    // mismatch.
    const struct { const char* name; const char* pw; const char* pw2; QString text; const char* title; } table[] = {
        {"", "", "", kNoName, "Add New User"},
        {"", "a", "b", kNoName, "Add New User"},
        {"alice", "x", "x", kNotUnique, "Username Error"},
        {"ALICE", "x", "y", kNotUnique, "Username Error"},
        {"aLiCe", "", "", kNotUnique, "Username Error"},
        {"Bob", "", "", kNoPasswords, "Password Error"},
        {"Bob", "x", "", kNoPasswords, "Password Error"},
        {"Bob", "", "x", kNoPasswords, "Password Error"},
        {"Bob", "secret", "Secret", kNoMatch, "Password Error"},
        {"Bob", "secret", "secret ", kNoMatch, "Password Error"},
    };
    // The Options marker lets the test confirm that a refusal neither returns to the opener nor
    // clears the marker.
    open(Target::Options);
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.pw + "/" + c.pw2);
        type(QString::fromLatin1(c.name), QString::fromLatin1(c.pw), QString::fromLatin1(c.pw2));
        script.expectMessage(c.text, QString::fromLatin1(c.title), Icon::Exclamation);
        addButton()->click();
        EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("Alice")});
        EXPECT_EQ(name()->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(password()->text(), QString::fromLatin1(c.pw));
        EXPECT_EQ(password2()->text(), QString::fromLatin1(c.pw2));
        EXPECT_TRUE(app::forms().isLoaded(ScreenId::AddUser));
        EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Options);
    }
}

TEST_F(AddUserTest, NameOfOneSpaceIsAccepted)
{
    open();
    // A single space passes the empty-name check untrimmed, so the message ends in "Username: "
    // followed by that space.
    type(QStringLiteral(" "), QStringLiteral("pw"), QStringLiteral("pw"));
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername:  "), QStringLiteral("Add User"), Icon::Information);
    addButton()->click();
    EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral(" ")});
}

TEST_F(AddUserTest, NameWithApostropheIsLookedUpDoubledAndStoredSingle)
{
    // "Oneil" without an apostrophe shows that doubling the quote for the lookup does not turn
    // "O'neil" into a clash with it.
    db.addUser(QStringLiteral("Oneil"), QStringLiteral("pw"));
    open();
    type(QStringLiteral("O'neil"), QStringLiteral("Pa55"), QStringLiteral("Pa55"));
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: O'neil"), QStringLiteral("Add User"),
                         Icon::Information);
    addButton()->click();
    // After the click, SqlText holds the count query: the name is lower-cased and its apostrophe
    // doubled inside the quoted literal, while the stored name keeps a single apostrophe.
    EXPECT_EQ(app::shared().SqlText, QStringLiteral("SELECT Count(*) FROM Users WHERE LCase(Username) = 'o''neil'"));
    EXPECT_EQ(userNames(), (std::vector<QString>{QStringLiteral("Oneil"), QStringLiteral("O'neil")}));
    // The password column holds the hex MD5 digest of the password.
    EXPECT_EQ(storedDigest(QStringLiteral("O'neil")), clsMD5().DigestStrToHexStr(QStringLiteral("Pa55")));

    // And the name with its apostrophe is then refused whatever its case.
    type(QStringLiteral("o'NEIL"), QStringLiteral("x"), QStringLiteral("x"));
    script.expectMessage(kNotUnique, QStringLiteral("Username Error"), Icon::Exclamation);
    addButton()->click();
    EXPECT_EQ(userNames().size(), 2u);
}

TEST_F(AddUserTest, NamesDifferingInCaseOfAccentedLettersAreNotUnique)
{
    // The case-insensitive comparison also folds accented letters: "éMILE" clashes with "Émile".
    db.addUser(QStringLiteral("Émile"), QStringLiteral("pw"));
    open();
    type(QStringLiteral("éMILE"), QStringLiteral("x"), QStringLiteral("x"));
    script.expectMessage(kNotUnique, QStringLiteral("Username Error"), Icon::Exclamation);
    addButton()->click();
    EXPECT_EQ(userNames().size(), 1u);
}

TEST_F(AddUserTest, StoredPasswordIsTheDigestAndEqualPasswordsGiveEqualDigests)
{
    open();
    // With no opener, each add clears all three boxes and keeps the screen loaded, ready for the
    // next user.
    for (const char* n : {"Ann", "Ben"}) {
        type(QString::fromLatin1(n), QStringLiteral("s3cr\u00e9t"), QStringLiteral("s3cr\u00e9t"));
        script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: ") + QString::fromLatin1(n),
                             QStringLiteral("Add User"), Icon::Information);
        addButton()->click();
        EXPECT_EQ(name()->text(), QString());
        EXPECT_EQ(password()->text(), QString());
        EXPECT_EQ(password2()->text(), QString());
        EXPECT_TRUE(app::forms().isLoaded(ScreenId::AddUser)) << "no opener: ready for another user";
    }
    const QString expected = clsMD5().DigestStrToHexStr(QStringLiteral("s3cr\u00e9t"));
    // 32 hex characters make the 128-bit MD5 digest.
    EXPECT_EQ(expected.size(), 32);
    EXPECT_EQ(storedDigest(QStringLiteral("Ann")), expected);
    // Two users with equal passwords get equal digests, so no per-user value enters the digest.
    EXPECT_EQ(storedDigest(QStringLiteral("Ben")), expected);
}

// ---------------------------------------------------------------- proper case

TEST_F(AddUserTest, EnterInTheNameBoxStoresTheNameAsTyped)
{
    open();
    // keyClicks types into the name box, which keeps focus, so Return arrives without a focus
    // change and no proper-casing happens.
    QTest::keyClicks(name(), QStringLiteral("mARY ann"));
    password()->setText(QStringLiteral("pw"));
    password2()->setText(QStringLiteral("pw"));
    ASSERT_EQ(QApplication::focusWidget(), name());
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: mARY ann"), QStringLiteral("Add User"),
                         Icon::Information);
    // Return triggers the default Add User button while focus is still in the name box.
    QTest::keyClick(name(), Qt::Key_Return);
    EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("mARY ann")});
}

TEST_F(AddUserTest, LeavingTheNameBoxProperCasesIt)
{
    open();
    // Each space-separated word gets a capital first letter and lower-case letters after it: "mARY
    // ann" becomes "Mary Ann". Letters after an apostrophe or hyphen stay lower, and "3com" is
    // kept as typed.
    const struct { const char* typed; const char* stored; } table[] = {
        {"mARY ann", "Mary Ann"}, {"o'neil", "O'neil"}, {"3com", "3com"}, {"jean-luc", "Jean-luc"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.typed);
        // Focus is put back in the name box on each pass, so the Tab is a real focus-out.
        name()->setFocus(Qt::OtherFocusReason);
        name()->setText(QString::fromLatin1(c.typed));
        QTest::keyClick(name(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), password());
        EXPECT_EQ(name()->text(), QString::fromLatin1(c.stored));
        // A name the program has changed is shown from its beginning.
        if (qstrcmp(c.typed, c.stored) != 0) {
            EXPECT_EQ(name()->cursorPosition(), 0);
        }
    }
    // Shift+Tab leaving backwards proper-cases too.
    name()->setFocus(Qt::OtherFocusReason);
    name()->setText(QStringLiteral("eVE"));
    // Qt delivers Shift+Tab as Key_Backtab, and that focus-out proper-cases the name too.
    QTest::keyClick(name(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), name());
    EXPECT_EQ(name()->text(), QStringLiteral("Eve"));
}

TEST_F(AddUserTest, AfterTabTheNameIsStoredProperCased)
{
    open();
    QTest::keyClicks(name(), QStringLiteral("mARY ann"));
    // The Tab proper-cases the name before the passwords are typed. Return in the second password
    // box then adds the user under the changed name.
    QTest::keyClick(name(), Qt::Key_Tab);
    QTest::keyClicks(password(), QStringLiteral("pw"));
    QTest::keyClick(password(), Qt::Key_Tab);
    QTest::keyClicks(password2(), QStringLiteral("pw"));
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: Mary Ann"), QStringLiteral("Add User"),
                         Icon::Information);
    QTest::keyClick(password2(), Qt::Key_Return);
    EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("Mary Ann")});
}

TEST_F(AddUserTest, ClickingAddUserWithTheMouseMovesTheFocusAndSoProperCases)
{
    open();
    type(QStringLiteral("bOB"), QStringLiteral("pw"), QStringLiteral("pw"));
    name()->setFocus(Qt::OtherFocusReason);
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: Bob"), QStringLiteral("Add User"),
                         Icon::Information);
    // Unlike click(), a real mouse click gives the button focus. The name box loses focus and is
    // proper-cased before Add User reads it.
    QTest::mouseClick(addButton(), Qt::LeftButton);
    EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("Bob")});
}

TEST_F(AddUserTest, AnotherWindowTakingTheActivationLeavesTheNameAlone)
{
    open();
    name()->setText(QStringLiteral("mARY"));
    ASSERT_EQ(QApplication::focusWidget(), name());
    // A separate top-level window takes the activation. The name loses focus that way, which must
    // leave its text as typed.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_NE(QApplication::focusWidget(), name());
    EXPECT_EQ(name()->text(), QStringLiteral("mARY"));
    other.hide();
    // Activating the screen again returns focus to the name box with its text untouched.
    activate(ScreenId::AddUser);
    EXPECT_EQ(QApplication::focusWidget(), name());
    EXPECT_EQ(name()->text(), QStringLiteral("mARY"));
}

// ---------------------------------------------------------------- return

TEST_F(AddUserTest, SuccessfulAddReturnsByTheMarker)
{
    const struct { Target target; const char* name; ScreenId destination; } table[] = {
        {Target::Options, "UserOptions", ScreenId::UserOptions}, {Target::Login, "UserLogin", ScreenId::Login},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // The screens and the load log are reset for each case, so loads.back() belongs to this
        // case.
        app::forms().destroyAll();
        loads.clear();
        const QString n = QString::fromLatin1(c.name);
        open(c.target);
        type(n, QStringLiteral("pw"), QStringLiteral("pw"));
        script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: ") + n, QStringLiteral("Add User"),
                             Icon::Information);
        addButton()->click();
        settle();
        EXPECT_FALSE(app::forms().isLoaded(ScreenId::AddUser));
        EXPECT_TRUE(app::forms().get(c.destination).isVisible());
        EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::None);
        // The destination was shown first, while the marker still held its
        // value and this screen was still loaded.
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads.back().id, c.destination);
        EXPECT_EQ(loads.back().addUserReturnTarget, c.target);
        EXPECT_TRUE(loads.back().addUserLoaded);
        EXPECT_EQ(userNames().back(), n);
    }
}

TEST_F(AddUserTest, ExitReturnsByTheMarkerAndOtherwiseDoesNothing)
{
    const struct { Target target; bool leaves; ScreenId destination; } table[] = {
        {Target::Options, true, ScreenId::UserOptions}, {Target::Login, true, ScreenId::Login},
        {Target::None, false, ScreenId::Login},
    };
    // A user is there, so the log-in screen arrived at asks for none.
    db.addUser(QStringLiteral("Zoe"), QStringLiteral("z"));
    for (const auto& c : table) {
        SCOPED_TRACE(int(c.target));
        app::forms().destroyAll();
        loads.clear();
        open(c.target);
        name()->setText(QStringLiteral("typed"));
        exitButton()->click();
        settle();
        // With a marker, Exit unloads the screen and clears the marker. With None it does nothing:
        // the screen, its typed text and the marker stay, and the log-in screen is not loaded.
        EXPECT_EQ(app::forms().isLoaded(ScreenId::AddUser), !c.leaves);
        EXPECT_EQ(app::shared().AddUserReturnTarget, c.leaves ? Target::None : c.target);
        if (c.leaves) {
            EXPECT_TRUE(app::forms().get(c.destination).isVisible());
            ASSERT_FALSE(loads.empty());
            EXPECT_EQ(loads.back().id, c.destination);
            EXPECT_EQ(loads.back().addUserReturnTarget, c.target);
            EXPECT_TRUE(loads.back().addUserLoaded);
        } else {
            EXPECT_FALSE(app::forms().isLoaded(c.destination));
            EXPECT_EQ(name()->text(), QStringLiteral("typed"));
        }
        // Exit never adds the typed name as a user.
        EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("Zoe")});
    }
}

TEST_F(AddUserTest, FrameCloseRunsNoHandler)
{
    open(Target::Options);
    type(QStringLiteral("Zed"), QStringLiteral("pw"), QStringLiteral("pw"));
    // Closing the window frame unloads the screen, but it neither returns to the opener, nor
    // clears the marker, nor adds the typed user.
    app::forms().get(ScreenId::AddUser).window()->close();
    settle();
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::AddUser));
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::UserOptions));
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Options);
    EXPECT_TRUE(userNames().empty());
}

// ---------------------------------------------------------------- bad input

TEST_F(AddUserTest, CharacterOutsideTheCodePageIsRefusedBeforeAnythingIsLookedUp)
{
    open(Target::Login);
    // The first row's name is refused before the uniqueness lookup, so SqlText stays empty. The
    // second row's name passes the lookup and its password is refused instead, with the message
    // naming only the character the code page cannot hold.
    const struct { const char* name; const char* pw; const char* fragment; const char* title; bool lookedUp; } table[] = {
        {"\xce\xa9mega", "pw", "user name holds the character \"\xce\xa9\"", "Add New User", false},
        {"Zo\xc3\xab", "p\xe2\x82\xac\xe2\x86\x92", "password holds the character \"\xe2\x86\x92\"", "Password Error", true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // SqlText is cleared on every case, so a non-empty value means this click ran the lookup.
        app::shared().SqlText.clear();
        const QString pw = QString::fromUtf8(c.pw);
        type(QString::fromUtf8(c.name), pw, pw);
        script.expectMessageContaining(QString::fromUtf8(c.fragment), QString::fromLatin1(c.title),
                                       Icon::Exclamation);
        addButton()->click();
        EXPECT_EQ(!app::shared().SqlText.isEmpty(), c.lookedUp);
        EXPECT_TRUE(userNames().empty());
        EXPECT_EQ(name()->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(password()->text(), pw);
        EXPECT_TRUE(app::forms().isLoaded(ScreenId::AddUser));
    }
}

TEST_F(AddUserTest, NameAddedMeanwhileByAnotherProgramIsRefusedAsNotUnique)
{
    open(Target::Options);
    // Between the count and the insert another program stores the same name.
    app::shared().SharedDatabase->setBeforeWrite([this](const char* op) {
        if (QByteArray(op) == "insert")
            db.exec(QStringLiteral("INSERT INTO Users (Username, Password) VALUES ('KIM', 'x')"));
    });
    type(QStringLiteral("Kim"), QStringLiteral("pw"), QStringLiteral("pw"));
    script.expectMessage(kNotUnique, QStringLiteral("Username Error"), Icon::Exclamation);
    addButton()->click();
    EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("KIM")});
    EXPECT_EQ(name()->text(), QStringLiteral("Kim"));
    EXPECT_EQ(password()->text(), QStringLiteral("pw"));
    EXPECT_TRUE(app::forms().isLoaded(ScreenId::AddUser));
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Options);
}

TEST_F(AddUserTest, FailingStoreIsReportedAndKeepsTheTypedText)
{
    open(Target::Login);
    // Every write throws a disk-full StoreError, and the screen shows its text under "Database
    // Error".
    app::shared().SharedDatabase->setBeforeWrite([](const char*) {
        throw store::StoreError(store::ErrorKind::DiskFull, QStringLiteral("The disk is full."));
    });
    type(QStringLiteral("Kim"), QStringLiteral("pw"), QStringLiteral("pw"));
    script.expectMessageContaining(QStringLiteral("The disk is full."), QStringLiteral("Database Error"),
                                   Icon::Exclamation);
    addButton()->click();
    EXPECT_TRUE(userNames().empty());
    EXPECT_EQ(name()->text(), QStringLiteral("Kim"));
    EXPECT_EQ(password()->text(), QStringLiteral("pw"));
    EXPECT_EQ(password2()->text(), QStringLiteral("pw"));
    EXPECT_TRUE(app::forms().isLoaded(ScreenId::AddUser));
    // A failed add does not return to the log-in screen.
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Login));
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Login);

    // Once the disk has room again the same click succeeds.
    app::shared().SharedDatabase->setBeforeWrite({});
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: Kim"), QStringLiteral("Add User"),
                         Icon::Information);
    addButton()->click();
    EXPECT_EQ(userNames(), std::vector<QString>{QStringLiteral("Kim")});
}

// ---------------------------------------------------------------- encrypted new users

TEST_F(AddUserTest, TheSettingMakesUsersWhoseJournalIsEncryptedAndShowsTheRecoveryKeyOnce)
{
    // The setting is read from scrivlo.conf in the database folder under [privacy], and the file
    // is rewritten on each pass. The value TRUE in capitals still turns encryption on.
    const QString conf = QDir(db.folder()).filePath(QStringLiteral("scrivlo.conf"));
    for (const char* setting : {"encrypt-new-users=false", "encrypt-new-users=TRUE"}) {
        SCOPED_TRACE(setting);
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[privacy]\n") + setting + "\n");
        file.close();
        const bool encrypted = QByteArray(setting).endsWith("TRUE");
        // Dave is added with encryption off and Carol with it on, so each pass checks a different
        // user.
        const QString name = encrypted ? QStringLiteral("Carol") : QStringLiteral("Dave");

        open();
        type(name, QStringLiteral("pw1"), QStringLiteral("pw1"));
        script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: ") + name, QStringLiteral("Add User"),
                             Icon::Information);
        // An encrypted user gets a second message carrying the recovery key, after the added
        // message.
        if (encrypted)
            script.expectMessageContaining(QStringLiteral("Its recovery key, shown only this once"),
                                           QStringLiteral("Recovery Key"), Icon::Information);
        addButton()->click();
        settle();

        auto database = db.open();
        const std::optional<QString> wrap = store::passwordWrapOf(*database, name);
        if (!encrypted) {
            // A plain user has no password wrap, and their row stores the MD5 digest.
            EXPECT_FALSE(wrap.has_value());
            EXPECT_EQ(storedDigest(name), clsMD5().DigestStrToHexStr(QStringLiteral("pw1")));
            continue;
        }
        EXPECT_EQ(storedDigest(name), QString(store::kEncryptedPasswordMarker));
        const std::optional<crypto::JournalKey> key = testing_support::journalKeyOf(*database, name, QStringLiteral("pw1"));
        ASSERT_TRUE(key.has_value());
        // The recovery key shown opens the same journal key.
        const QString shown = script.messages().back().text;
        // The key text starts after the first "\r\n\r\n" (the 4 characters skipped) and runs to
        // the next line break.
        const qsizetype at = shown.indexOf(QStringLiteral("\r\n\r\n")) + 4;
        crypto::RecoveryKey::Parsed recovery = crypto::RecoveryKey::parse(shown.mid(at).section(QStringLiteral("\r\n"), 0, 0));
        ASSERT_TRUE(recovery.key.has_value()) << shown.toStdString();
        // The query names Carol because she is the only encrypted user.
        const QVariant recoveryWrap = db.scalar(QStringLiteral("SELECT RecoveryKey FROM JournalKeys WHERE Username = 'Carol'"));
        const std::optional<crypto::JournalKey> again =
            crypto::unwrapWithRecoveryKey(recoveryWrap.toString(), QStringLiteral("carol"), *recovery.key);
        ASSERT_TRUE(again.has_value());
        // A probe is sealed with the key from the password wrap and opened with the key from the
        // recovery wrap. Equal bytes prove both wraps hold one key; the day and field only need to
        // match between the seal and the open.
        const QByteArray ad = crypto::entryAssociatedData(QStringLiteral("carol"), QDate(2026, 1, 1), QLatin1String("Entry"));
        EXPECT_EQ(crypto::openText(*again, crypto::sealText(*key, "probe", ad), ad), QByteArray("probe"));
    }
}

} // namespace
} // namespace users_test
