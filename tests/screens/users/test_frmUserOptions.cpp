// SPDX-License-Identifier: GPL-3.0-or-later
// The user options screen: its layout, the list, the three modes and every
// transition between them, the change of a password with its refusals in
// order, and the ways out (Add User, Exit).
#include "users_fixture.h"

#include "app/runtime.h"
#include "crypto/clsMD5.h"

#include <QLabel>

using app::Icon;
using app::ScreenId;

namespace users_test {
namespace {

// Refusal shown when any of the three password boxes is empty; the refusal table shows that an
// empty current, new or retyped box each give it, even when the other boxes hold a wrong password.
const QString kIncomplete = QStringLiteral("Make sure all passwords have been complete.");
// Refusal shown when the new and retyped passwords differ; the comparison is case sensitive, since
// "new" against "New" gives it.
const QString kNewDiffer = QStringLiteral("The two new passwords do not match, please re-enter both passwords.");

// Computes the digest in the same form the screen is expected to store, so tests can compare it
// with storedDigest for a given plain password.
QString digestOf(const QString& password)
{
    return clsMD5().DigestStrToHexStr(password);
}

// Each test starts with the same three users. The name with an apostrophe makes the screen's SQL
// quoting matter.
class UserOptionsTest : public OptionsFixture {
protected:
    // Users are inserted in this order, and the list is expected to show them in exactly this
    // order (Alice, Bob, O'Hara). Tests that add, delete or rewrite rows do so after this runs.
    void SetUp() override
    {
        db.addUser(QStringLiteral("Alice"), QStringLiteral("alpha"));
        db.addUser(QStringLiteral("Bob"), QStringLiteral("bravo"));
        db.addUser(QStringLiteral("O'Hara"), QStringLiteral("oscar"));
    }

    // Fills the three boxes with setText rather than typed keys, so it works whatever the boxes'
    // enabled state. Tests that reuse it in a loop overwrite whatever an earlier refusal cleared
    // or kept.
    void typeAll(const QString& cur, const QString& n, const QString& r)
    {
        current()->setText(cur);
        fresh()->setText(n);
        retype()->setText(r);
    }
};

// ---------------------------------------------------------------- layout

TEST_F(UserOptionsTest, ControlsStandWhereDesignedInTheirDesignState)
{
    // Opened with the default target, which the table below expects to give the "Return to Menu"
    // caption.
    open();
    // Positions and sizes are in twips and are converted with app::twipsToPixels before comparing.
    // A null caption skips the text check, which only the list uses.
    struct Placed { const char* name; int left, top, width, height; const char* caption; bool enabled; };
    // The password boxes, Cancel and Apply start disabled; that is the idle mode the later tests
    // check through expectMode.
    const Placed table[] = {
        {"Label1", 240, 240, 1935, 255, "List of users:", true},
        {"lstUsers", 240, 1320, 2055, 1035, nullptr, true},
        {"lblCurrentPassword", 2640, 1320, 1335, 255, "Current Password", false},
        {"txtCurrentPassword", 4200, 1320, 1455, 285, "", false},
        {"lblNewPassword", 2640, 1800, 1335, 255, "New Password", false},
        {"txtNewPassword", 4200, 1800, 1455, 285, "", false},
        {"lblRetypePassword", 2640, 2160, 1335, 255, "Retype Password", false},
        {"txtRetypePassword", 4200, 2160, 1455, 285, "", false},
        {"cmdExit", 4200, 2760, 1455, 375, "Return to Menu", true},
        {"cmdCancel", 2880, 2760, 1095, 375, "Cancel", false},
        {"cmdApply", 1680, 2760, 1095, 375, "Apply", false},
        {"cmdAddUser", 240, 600, 1695, 375, "Add User", true},
        {"cmdDeleteUser", 2040, 600, 1815, 375, "Delete User", true},
        {"cmdChangePassword", 3960, 600, 1695, 375, "Change Password", true},
    };
    // SCOPED_TRACE puts the control's name on any failure inside the loop, so one bad row is
    // identifiable among fourteen.
    for (const Placed& p : table) {
        SCOPED_TRACE(p.name);
        QWidget* w = c(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), QRect(app::twipsToPixels(p.left), app::twipsToPixels(p.top),
                                       app::twipsToPixels(p.width), app::twipsToPixels(p.height)));
        EXPECT_EQ(w->font(), app::screenFont());
        EXPECT_EQ(w->isEnabled(), p.enabled);
        if (!p.caption)
            continue;
        QString text;
        // Labels must also be left aligned, and line edits must mask their text. Any other widget
        // class leaves the text empty, so a caption would then fail to match.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            EXPECT_TRUE(l->alignment() & Qt::AlignLeft);
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
            EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        EXPECT_EQ(text, QString::fromLatin1(p.caption));
    }
    // Apply is the default button, so Return in a password box applies; the successful change test
    // relies on pressing Return in the retype box.
    EXPECT_TRUE(button("cmdApply")->isDefault());
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::SingleSelection);
    // Sorting is off, so the list keeps the order the rows come back in rather than alphabetical
    // order.
    EXPECT_FALSE(list()->isSortingEnabled());

    app::ScreenWindow* w = app::forms().get(ScreenId::UserOptions).window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("User Options"));
    // The window's minimum and maximum are equal, so it cannot be resized; with no minimise or
    // maximise hints, its only way out is its own buttons.
    EXPECT_EQ(w->minimumSize(), QSize(app::twipsToPixels(5895), app::twipsToPixels(3375)));
    EXPECT_EQ(w->maximumSize(), w->minimumSize());
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));

    // The box is enabled only for this check. The password echo mode shows one mask character per
    // character typed, so "abc" displays as "***".
    current()->setEnabled(true);
    current()->setText(QStringLiteral("abc"));
    EXPECT_EQ(current()->displayText(), QStringLiteral("***"));
}

TEST_F(UserOptionsTest, FocusStartsInTheListAndTabFollowsTheDesignedOrder)
{
    open();
    // Focus begins in the list, so arrow keys act on the names at once.
    EXPECT_EQ(QApplication::focusWidget(), list());
    // Every control enabled, to walk the whole chain.
    for (QWidget* w : app::forms().get(ScreenId::UserOptions).window()->findChildren<QWidget*>())
        w->setEnabled(true);
    // The chain starts after the list and ends back on lstUsers, proving that the tab order is a
    // closed loop through all ten controls.
    const char* order[] = {"txtCurrentPassword", "txtNewPassword", "txtRetypePassword", "cmdExit", "cmdCancel",
                           "cmdApply", "cmdAddUser", "cmdDeleteUser", "cmdChangePassword", "lstUsers"};
    for (const char* next : order) {
        // Each Tab is sent to whichever widget holds focus now, so one step out of order also puts
        // every later step out.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), c(next)) << next;
    }
}

TEST_F(UserOptionsTest, ExitCaptionFollowsTheOpener)
{
    // The exit caption depends only on the ReturnTarget given to open; None gives the plain
    // "Exit".
    const struct { app::ReturnTarget target; const char* caption; } table[] = {
        {app::ReturnTarget::Login, "Return to Log In"}, {app::ReturnTarget::Main, "Return to Menu"},
        {app::ReturnTarget::None, "Exit"},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.caption);
        open(e.target);
        EXPECT_EQ(button("cmdExit")->text(), QString::fromLatin1(e.caption));
        // Unloaded and settled between rows, so the next open loads a fresh screen instead of
        // reusing the one with the previous caption.
        app::forms().unload(ScreenId::UserOptions);
        settle();
    }
}

TEST_F(UserOptionsTest, ListHoldsEveryUserInTheTablesOrderWithNothingSelected)
{
    // Added after the seeding, this lower-case name would sort first alphabetically; its last
    // place shows the list keeps the table's order.
    db.addUser(QStringLiteral("aaron"), QStringLiteral("x"));
    open();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("O'Hara"),
                                     QStringLiteral("aaron")}));
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    expectMode(Mode::Idle);
}

TEST_F(UserOptionsTest, WithNothingSelectedHomeOrDownSelectsTheFirstNameAndEndOrUpTheLast)
{
    // With no current item, Home and Down both land on the first name, and End and Up both land on
    // the last.
    const struct { Qt::Key key; const char* keyName; const char* selected; } table[] = {
        {Qt::Key_Home, "Home", "Alice"}, {Qt::Key_Down, "Down", "Alice"},
        {Qt::Key_End, "End", "O'Hara"}, {Qt::Key_Up, "Up", "O'Hara"},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.keyName);
        open();
        ASSERT_EQ(QApplication::focusWidget(), list());
        ASSERT_TRUE(list()->selectedItems().isEmpty());
        // Keys go straight to the list, which the ASSERT above confirms holds focus with nothing
        // selected.
        QTest::keyClick(list(), e.key);
        ASSERT_EQ(list()->selectedItems().size(), 1);
        EXPECT_EQ(list()->selectedItems().first()->text(), QString::fromUtf8(e.selected));
        // The mode button acts on that name.
        pickDelete();
        expectMode(Mode::DeletePending);
        // Unloading between rows ensures each key starts from a screen with no selection.
        app::forms().unload(ScreenId::UserOptions);
        settle();
    }

    // Once a name is selected the keys move from it as usual.
    open();
    // Home selects Alice, then Down moves one row to Bob.
    QTest::keyClick(list(), Qt::Key_Home);
    QTest::keyClick(list(), Qt::Key_Down);
    ASSERT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("Bob"));
}

TEST_F(UserOptionsTest, NoClickOrKeyClearsTheSelectionWhileAnOperationIsPending)
{
    open();
    // With Bob selected and the delete mode pending, each action below would ordinarily clear the
    // selection in a single-selection list; each must leave Bob selected.
    select(QStringLiteral("Bob"));
    pickDelete();
    // Returns the selected name, or a count such as "<0 selected>", so that a failure shows what
    // happened instead of crashing on an empty list.
    auto selectedName = [this] {
        const auto items = list()->selectedItems();
        return items.size() == 1 ? items.first()->text() : QStringLiteral("<%1 selected>").arg(items.size());
    };
    QListWidgetItem* bob = list()->findItems(QStringLiteral("Bob"), Qt::MatchExactly).first();
    QListWidgetItem* alice = list()->findItems(QStringLiteral("Alice"), Qt::MatchExactly).first();

    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, list()->visualItemRect(bob).center());
    EXPECT_EQ(selectedName(), QStringLiteral("Bob")) << "Ctrl+click on the selected name";
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->visualItemRect(bob).center());
    EXPECT_EQ(selectedName(), QStringLiteral("Bob")) << "click on the selected name";
    QTest::keyClick(list(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(selectedName(), QStringLiteral("Bob")) << "Ctrl+Space";
    // A point just above the bottom edge of the viewport; the ASSERT confirms it lies below the
    // three names, so the clicks hit empty space.
    const QPoint below(5, list()->viewport()->height() - 3);
    ASSERT_FALSE(list()->indexAt(below).isValid());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, below);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(selectedName(), QStringLiteral("Bob")) << "a click below the last name";

    // Ctrl+click on another name selects that name instead.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, list()->visualItemRect(alice).center());
    // Ctrl+click on an unselected name still moves the selection, and the delete mode stays
    // pending for the new name.
    EXPECT_EQ(selectedName(), QStringLiteral("Alice"));

    // Apply acts on it.
    current()->setText(QStringLiteral("alpha"));
    // Two messages are queued in order before the click: the confirmation, answered Yes with Yes
    // and No buttons, and then the report. "alpha" is Alice's password, so Alice, not Bob, is
    // deleted.
    script.expectMessage(QStringLiteral("Are you sure you want to delete this user, all the entries this user has made "
                                        "will be deleted.\r\nThis will be the last warning message."),
                         QStringLiteral("Delete User"), Icon::Exclamation, app::Answer::Yes, app::Buttons::YesNo);
    script.expectMessage(QStringLiteral("User and entries deleted"), QStringLiteral("Delete User"), Icon::Information);
    button("cmdApply")->click();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Bob"), QStringLiteral("O'Hara")}));
}

TEST_F(UserOptionsTest, LeftoverOperationFromAnEarlierVisitHasNoEffect)
{
    // A pending operation is set in shared state before the screen loads, as an earlier visit
    // could leave it.
    app::shared().SelectedOperation = app::UserOperation::Delete;
    open();
    // Loading leaves the operation as it was but keeps Apply disabled. Return in the list
    // therefore does not reach Apply, and all three users remain.
    EXPECT_FALSE(button("cmdApply")->isEnabled());
    EXPECT_EQ(app::shared().SelectedOperation, app::UserOperation::Delete) << "not reset by loading";
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(db.count(QStringLiteral("Users")), 3);
}

// ---------------------------------------------------------------- modes

TEST_F(UserOptionsTest, ModeButtonsWithNothingSelectedOnlyReport)
{
    // With the table empty there is no name to select, so each mode button only shows its message
    // and the mode stays Idle.
    db.exec(QStringLiteral("DELETE FROM Users"));
    open();
    EXPECT_TRUE(listed().isEmpty());
    // Each expected message is queued before the click that raises it, as throughout these tests.
    script.expectMessage(QStringLiteral("Please select a user"), kChangeTitle, Icon::Exclamation);
    button("cmdChangePassword")->click();
    expectMode(Mode::Idle);
    script.expectMessage(QStringLiteral("Please select a user to delete"), QStringLiteral("Delete User"),
                         Icon::Exclamation);
    button("cmdDeleteUser")->click();
    expectMode(Mode::Idle);
}

TEST_F(UserOptionsTest, EachModeEnablesWhatItNeedsAndCancelReturnsToIdle)
{
    open();
    select(QStringLiteral("Bob"));
    pickChange();
    expectMode(Mode::ChangePending);
    // Entering either mode moves focus to the current password box, and the list keeps its
    // selection through the mode change and through Cancel.
    EXPECT_EQ(QApplication::focusWidget(), current());
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("Bob"));

    button("cmdCancel")->click();
    expectMode(Mode::Idle);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("Bob"));

    pickDelete();
    expectMode(Mode::DeletePending);
    EXPECT_EQ(QApplication::focusWidget(), current());

    button("cmdCancel")->click();
    expectMode(Mode::Idle);
}

TEST_F(UserOptionsTest, CancelKeepsTheTypedTextForTheNextPick)
{
    open();
    select(QStringLiteral("Alice"));
    pickChange();
    // Typed with real key events into the box that pickChange focused; the other two boxes are
    // filled directly.
    QTest::keyClicks(current(), QStringLiteral("one"));
    fresh()->setText(QStringLiteral("two"));
    retype()->setText(QStringLiteral("three"));
    button("cmdCancel")->click();
    // Cancel clears none of the boxes, and the next pick of either mode shows the same text again.
    EXPECT_EQ(current()->text(), QStringLiteral("one"));

    pickChange();
    EXPECT_EQ(current()->text(), QStringLiteral("one"));
    EXPECT_EQ(fresh()->text(), QStringLiteral("two"));
    EXPECT_EQ(retype()->text(), QStringLiteral("three"));
    button("cmdCancel")->click();

    // The delete mode shows the same current password again.
    pickDelete();
    EXPECT_EQ(current()->text(), QStringLiteral("one"));
    // Entering the delete mode deletes nothing; only Apply does.
    EXPECT_EQ(db.count(QStringLiteral("Users")), 3);
}

TEST_F(UserOptionsTest, ApplyWithAnyOtherOperationAsksForOne)
{
    open();
    select(QStringLiteral("Alice"));
    pickChange();
    typeAll(QStringLiteral("alpha"), QStringLiteral("new"), QStringLiteral("new"));
    // With no operation pending (Cancel would disable Apply itself).
    {
        // Forces the shared operation to None while Apply is still enabled, a state Cancel cannot
        // produce. Apply then only asks for an operation and leaves the digest, the boxes and
        // Apply's enabled state as they were.
        app::shared().SelectedOperation = app::UserOperation::None;
        script.expectMessage(QStringLiteral("Please select an operation"), QStringLiteral("Apply"), Icon::Exclamation);
        button("cmdApply")->click();
        EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("alpha")));
        EXPECT_EQ(current()->text(), QStringLiteral("alpha"));
        EXPECT_TRUE(button("cmdApply")->isEnabled());
    }
}

// ---------------------------------------------------------------- change password

TEST_F(UserOptionsTest, ChangeRefusalsInOrderEmptyOnlyTheirBoxes)
{
    open();
    select(QStringLiteral("Alice"));
    pickChange();
    // Rows follow the order of the checks. Emptiness is checked before the current password, which
    // is why the wrong/new/other row gives the wrong-current message and not the mismatch message.
    // "ALPHA" shows the current password is case sensitive. "bravo" is Bob's password, so it is
    // checked against the selected user. curKept false means the current box is emptied; newKept
    // false empties both new boxes.
    const struct { const char* cur; const char* n; const char* r; QString text; bool curKept; bool newKept; } table[] = {
        {"", "", "", kIncomplete, true, true},
        {"", "new", "new", kIncomplete, true, true},
        {"alpha", "", "new", kIncomplete, true, true},
        {"alpha", "new", "", kIncomplete, true, true},
        {"wrong", "new", "new", kWrongCurrent, false, true},
        {"wrong", "new", "other", kWrongCurrent, false, true},
        {"ALPHA", "new", "new", kWrongCurrent, false, true},
        {"bravo", "new", "new", kWrongCurrent, false, true},
        {"alpha", "new", "New", kNewDiffer, true, false},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(std::string(e.cur) + "/" + e.n + "/" + e.r);
        // Each row rewrites all three boxes, since the previous refusal may have cleared some of
        // them.
        typeAll(QString::fromLatin1(e.cur), QString::fromLatin1(e.n), QString::fromLatin1(e.r));
        script.expectMessage(e.text, kChangeTitle, Icon::Exclamation);
        button("cmdApply")->click();
        EXPECT_EQ(current()->text(), e.curKept ? QString::fromLatin1(e.cur) : QString());
        EXPECT_EQ(fresh()->text(), e.newKept ? QString::fromLatin1(e.n) : QString());
        EXPECT_EQ(retype()->text(), e.newKept ? QString::fromLatin1(e.r) : QString());
        // No refusal touches the stored digest or leaves the change mode.
        EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("alpha")));
        expectMode(Mode::ChangePending);
    }
}

TEST_F(UserOptionsTest, SuccessfulChangeStoresTheNewDigestAndReturnsToIdle)
{
    open();
    select(QStringLiteral("O'Hara"));
    pickChange();
    // The new password holds a non-ASCII letter that the code page accepts, so it passes where the
    // code-page test's characters are refused.
    typeAll(QStringLiteral("oscar"), QStringLiteral("N\u00e9w pass"), QStringLiteral("N\u00e9w pass"));
    script.expectMessage(QStringLiteral("Password Changed"), kChangeTitle, Icon::Information);
    // Return in the retype box applies the change through the default Apply button.
    QTest::keyClick(retype(), Qt::Key_Return);

    // SqlText keeps the last lookup; the apostrophe in O'Hara appears doubled inside the quoted
    // name.
    EXPECT_EQ(app::shared().SqlText,
              QStringLiteral("SELECT Users.Username, Users.Password From Users WHERE Users.Username ='O''Hara';"));
    EXPECT_EQ(storedDigest(QStringLiteral("O'Hara")), digestOf(QStringLiteral("N\u00e9w pass")));
    EXPECT_NE(storedDigest(QStringLiteral("O'Hara")), digestOf(QStringLiteral("oscar")));
    EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("alpha")));
    // Success returns to Idle, empties all three boxes and keeps the selection, so the same user
    // can be picked again at once.
    expectMode(Mode::Idle);
    EXPECT_EQ(current()->text(), QString());
    EXPECT_EQ(fresh()->text(), QString());
    EXPECT_EQ(retype()->text(), QString());
    ASSERT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(list()->selectedItems().first()->text(), QStringLiteral("O'Hara"));

    // The new password now opens the user for a further change; the old does not.
    pickChange();
    // The old password is now refused as the current one, and the new one is accepted.
    typeAll(QStringLiteral("oscar"), QStringLiteral("x"), QStringLiteral("x"));
    script.expectMessage(kWrongCurrent, kChangeTitle, Icon::Exclamation);
    button("cmdApply")->click();
    typeAll(QStringLiteral("N\u00e9w pass"), QStringLiteral("x"), QStringLiteral("x"));
    script.expectMessage(QStringLiteral("Password Changed"), kChangeTitle, Icon::Information);
    button("cmdApply")->click();
    EXPECT_EQ(storedDigest(QStringLiteral("O'Hara")), digestOf(QStringLiteral("x")));
}

TEST_F(UserOptionsTest, StoredDigestIsComparedWithoutRegardToLetterCase)
{
    // Bob's stored digest is lower-cased in the table; "bravo" is still accepted, so the digest
    // comparison ignores case. The new digest is then stored in the same form digestOf produces.
    db.exec(QStringLiteral("UPDATE Users SET Password = lower(Password) WHERE Username = 'Bob'"));
    open();
    select(QStringLiteral("Bob"));
    pickChange();
    typeAll(QStringLiteral("bravo"), QStringLiteral("b2"), QStringLiteral("b2"));
    script.expectMessage(QStringLiteral("Password Changed"), kChangeTitle, Icon::Information);
    button("cmdApply")->click();
    EXPECT_EQ(storedDigest(QStringLiteral("Bob")), digestOf(QStringLiteral("b2"))) << "stored as returned, upper case";
}

TEST_F(UserOptionsTest, ChangeActsOnTheUserSelectedWhenApplyIsPressed)
{
    open();
    select(QStringLiteral("Alice"));
    pickChange();
    // Changing the selection while the change is pending keeps the mode. Apply then checks the
    // password of the name selected at that moment, Bob, and leaves Alice's digest alone.
    select(QStringLiteral("Bob"));
    expectMode(Mode::ChangePending);
    typeAll(QStringLiteral("bravo"), QStringLiteral("b2"), QStringLiteral("b2"));
    script.expectMessage(QStringLiteral("Password Changed"), kChangeTitle, Icon::Information);
    button("cmdApply")->click();
    EXPECT_EQ(storedDigest(QStringLiteral("Bob")), digestOf(QStringLiteral("b2")));
    EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("alpha")));
}

TEST_F(UserOptionsTest, FailingChangeKeepsTheDigestTheModeAndTheText)
{
    open();
    select(QStringLiteral("Alice"));
    pickChange();
    // Makes the next write fail, so the error message appears after all the password checks have
    // passed.
    refuseUpdates();
    typeAll(QStringLiteral("alpha"), QStringLiteral("new"), QStringLiteral("new"));
    script.expectMessageContaining(QStringLiteral("locked by another program"), QStringLiteral("Database Error"),
                                   Icon::Exclamation);
    button("cmdApply")->click();
    // The failed write leaves the digest, the mode and all three boxes unchanged, so pressing
    // Apply again needs no retyping.
    EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("alpha")));
    expectMode(Mode::ChangePending);
    EXPECT_EQ(current()->text(), QStringLiteral("alpha"));
    EXPECT_EQ(fresh()->text(), QStringLiteral("new"));
    EXPECT_EQ(retype()->text(), QStringLiteral("new"));

    // Once the file is free the same Apply succeeds.
    app::shared().SharedDatabase->setBeforeWrite({});
    // setBeforeWrite was given an empty function just above, so writes go through and the
    // unchanged boxes now succeed.
    script.expectMessage(QStringLiteral("Password Changed"), kChangeTitle, Icon::Information);
    button("cmdApply")->click();
    EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("new")));
}

TEST_F(UserOptionsTest, PasswordOutsideTheCodePageIsRefused)
{
    open();
    select(QStringLiteral("Alice"));
    pickChange();
    // The current password in the first row would also be wrong for Alice. The code-page refusal
    // naming it therefore comes before the password comparison. The message names the box and
    // quotes the character.
    const struct { const char* cur; const char* n; const char* fragment; } table[] = {
        {"alph\xce\xb1", "new", "current password holds the character \"\xce\xb1\""},
        {"alpha", "n\xe2\x86\x92w", "new password holds the character \"\xe2\x86\x92\""},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.fragment);
        // The new password fills both new boxes, so a mismatch cannot be the reason for the
        // refusal.
        typeAll(QString::fromUtf8(e.cur), QString::fromUtf8(e.n), QString::fromUtf8(e.n));
        script.expectMessageContaining(QString::fromUtf8(e.fragment), kChangeTitle, Icon::Exclamation);
        button("cmdApply")->click();
        EXPECT_EQ(storedDigest(QStringLiteral("Alice")), digestOf(QStringLiteral("alpha")));
        EXPECT_EQ(current()->text(), QString::fromUtf8(e.cur));
        EXPECT_EQ(fresh()->text(), QString::fromUtf8(e.n));
        expectMode(Mode::ChangePending);
    }
}

TEST_F(UserOptionsTest, UserRemovedMeanwhileByAnotherProgramIsReported)
{
    open();
    const struct { bool change; const char* title; } table[] = {{true, "Change Password"}, {false, "Delete User"}};
    for (const auto& e : table) {
        SCOPED_TRACE(e.title);
        select(QStringLiteral("Bob"));
        e.change ? pickChange() : pickDelete();
        typeAll(QStringLiteral("bravo"), QStringLiteral("b2"), QStringLiteral("b2"));
        // Bob is removed from the table after the mode is picked and the boxes are filled, just
        // before Apply. Both modes report it under their own title and stay pending. A count of
        // two shows nothing else was deleted.
        db.exec(QStringLiteral("DELETE FROM Users WHERE Username = 'Bob'"));
        script.expectMessageContaining(QStringLiteral("\"Bob\" is no longer in the database"), QString::fromLatin1(e.title),
                                       Icon::Exclamation);
        button("cmdApply")->click();
        expectMode(e.change ? Mode::ChangePending : Mode::DeletePending);
        EXPECT_EQ(db.count(QStringLiteral("Users")), 2);
        // Cancel and re-adding Bob restore the starting state for the next row.
        button("cmdCancel")->click();
        db.addUser(QStringLiteral("Bob"), QStringLiteral("bravo"));
    }
}

// ---------------------------------------------------------------- ways out

TEST_F(UserOptionsTest, ExitReturnsToTheOpenerAndOtherwiseDoesNothing)
{
    using app::ReturnTarget;
    // Login and Main leave the screen and show that destination. None keeps the screen loaded; the
    // two None rows check separately that neither Main nor Login appears. ReturnTarget is left as
    // it was in every case.
    const struct { ReturnTarget target; bool leaves; ScreenId destination; } table[] = {
        {ReturnTarget::Login, true, ScreenId::Login}, {ReturnTarget::Main, true, ScreenId::Main},
        {ReturnTarget::None, false, ScreenId::Main}, {ReturnTarget::None, false, ScreenId::Login},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(int(e.target));
        // Everything is destroyed first, so no destination is still loaded from a previous row.
        app::forms().destroyAll();
        open(e.target);
        select(QStringLiteral("Alice"));
        // A pending delete does not stop Exit from leaving.
        pickDelete();
        button("cmdExit")->click();
        settle();
        EXPECT_EQ(app::forms().isLoaded(ScreenId::UserOptions), !e.leaves);
        EXPECT_EQ(app::forms().isLoaded(e.destination), e.leaves);
        EXPECT_EQ(app::shared().ReturnTarget, e.target);
        if (e.leaves) {
            EXPECT_TRUE(app::forms().get(e.destination).isVisible());
        }
    }
}

TEST_F(UserOptionsTest, AddUserRoundTripComesBackWithTheNewNameListed)
{
    open(app::ReturnTarget::Main);
    button("cmdAddUser")->click();
    settle();
    // Add User unloads this screen rather than hiding it, and records Options as the add-user
    // screen's return target, which sets that screen's exit caption.
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::UserOptions));
    ASSERT_TRUE(app::forms().get(ScreenId::AddUser).isVisible());
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::Options);
    EXPECT_EQ(box<QPushButton>(ScreenId::AddUser, "cmdExit")->text(), QStringLiteral("Return to Options"));

    box<QLineEdit>(ScreenId::AddUser, "txtUsername")->setText(QStringLiteral("Carol"));
    box<QLineEdit>(ScreenId::AddUser, "txtPassword")->setText(QStringLiteral("c"));
    box<QLineEdit>(ScreenId::AddUser, "txtPassword2")->setText(QStringLiteral("c"));
    // The confirmation text puts two line breaks before the user name.
    script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: Carol"), QStringLiteral("Add User"),
                         Icon::Information);
    box<QPushButton>(ScreenId::AddUser, "cmdAddUser")->click();
    settle();
    // Adding a user returns to a freshly loaded options screen, so Carol is listed, nothing is
    // selected, the mode is Idle and the add-user return target is reset to None.
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::AddUser));
    ASSERT_TRUE(app::forms().get(ScreenId::UserOptions).isVisible());
    EXPECT_TRUE(listed().contains(QStringLiteral("Carol")));
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    expectMode(Mode::Idle);
    EXPECT_EQ(app::shared().AddUserReturnTarget, app::AddUserReturnTarget::None);
    // ReturnTarget untouched: Exit still goes back to the main menu.
    EXPECT_EQ(button("cmdExit")->text(), QStringLiteral("Return to Menu"));

    // And back again through the add-user screen's exit.
    button("cmdAddUser")->click();
    settle();
    // The add-user screen's own exit also leads back to this screen with the caption still
    // following ReturnTarget.
    box<QPushButton>(ScreenId::AddUser, "cmdExit")->click();
    settle();
    ASSERT_TRUE(app::forms().get(ScreenId::UserOptions).isVisible());
    EXPECT_EQ(button("cmdExit")->text(), QStringLiteral("Return to Menu"));
    button("cmdExit")->click();
    settle();
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
}

} // namespace
} // namespace users_test
