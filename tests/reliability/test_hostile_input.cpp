// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile input typed (pasted) into the real screens: user names, passwords,
// subjects and bodies with quotes, SQL fragments, control characters, code 0,
// 100,000 characters, a 10 MB body, and characters outside the code page.
// Each is stored and read back exactly, checked in the file itself and in the
// boxes that show it again, or refused with a message that names the
// character, with nothing stored and the typed text still in its box.
#include "hostile_support.h"

#include "crypto/clsMD5.h"
#include "crypto/scramble.h"

#include <functional>

using app::Answer;
using app::Buttons;
using app::Icon;
using app::ScreenId;
using hostile::paste;

namespace {

hostile::Tally* const kTally =
    static_cast<hostile::Tally*>(::testing::AddGlobalTestEnvironment(new hostile::Tally("Hostile input", "inputs")));

const QDate kToday(2025, 1, 5);

QString md5(const QString& text)
{
    return clsMD5().DigestStrToHexStr(text);
}

QString scrambled(const QString& text)
{
    return ScrambleText(text, entries::kScrambleKey);
}

enum Field : unsigned { Name = 1, Password = 2, Subject = 4, Body = 8, Every = 15 };

struct Hostile {
    const char* what;
    QString text;
    unsigned fields = Every;
    // The character as a refusal names it; empty when the text is stored.
    QString refused = {};
    // What the body box holds after the paste, where the box changes the
    // text: a multi-line box turns a carriage return into a line break.
    QString inBodyBox = {};

    QString bodyShown() const { return inBodyBox.isNull() ? text : inBodyBox; }
};

QString withCode(const char* before, char16_t code, const char* after)
{
    return QString::fromLatin1(before) + QChar(code) + QString::fromLatin1(after);
}

// 100,000 characters of everything above at once.
QString longText()
{
    QString piece = QStringLiteral("O'Hara \"q\" 100%_ C:\\x x' OR '1'='1 -- ; \t");
    piece += QChar(0);
    piece += QChar(1);
    piece += QChar(0x7f);
    piece += QStringLiteral("\u00e9\u20ac ");
    QString text;
    while (text.size() < 100000)
        text += piece + QString::number(text.size());
    text.truncate(100000);
    return text;
}

QString tenMegabytes()
{
    QString text;
    text.reserve(10 * 1024 * 1024 + 100);
    while (text.size() < 10 * 1024 * 1024)
        text += QStringLiteral("Line %1: it's 100% \"fine\", \\ -- ; nothing to see.\n").arg(text.size());
    return text;
}

const std::vector<Hostile>& hostileTexts()
{
    static const std::vector<Hostile> table = {
        {"apostrophes", QStringLiteral("O'Hara's 'quoted' ''")},
        {"double quotes", QStringLiteral("Say \"cheese\" \"\"")},
        {"percent and underscore signs", QStringLiteral("100% _a_ %_%")},
        {"backslashes", QStringLiteral("C:\\temp\\ \\' \\\\")},
        {"an injected condition", QStringLiteral("x' OR '1'='1")},
        {"a comment", QStringLiteral("Name -- the rest")},
        {"semicolons", QStringLiteral("a'; DROP TABLE Users; --")},
        {"code 0", withCode("a", 0, "b")},
        {"a tab", QStringLiteral("a\tb")},
        {"a carriage return", QStringLiteral("a\rb"), Every, {}, QStringLiteral("a\nb")},
        {"a line feed", QStringLiteral("a\nb")},
        {"a carriage return and line feed", QStringLiteral("a\r\nb"), Every, {}, QStringLiteral("a\nb")},
        {"code 1", withCode("a", 1, "b")},
        {"code 127", withCode("a", 0x7f, "b")},
        {"100,000 characters", longText()},
        {"10 MB", tenMegabytes(), Body},
        {"Omega", QStringLiteral("Ohm \u03a9"), Every, QStringLiteral("\"\u03a9\" (U+03A9)")},
        {"an emoji", QStringLiteral("Smile \U0001F600"), Every, QStringLiteral("\"\U0001F600\" (U+1F600)")},
        {"a lone surrogate", withCode("a", 0xD800, "b"), Every, withCode("\"", 0xD800, "\" (U+D800)")},
    };
    return table;
}

class HostileInput : public hostile::ScreenTest {
protected:
    HostileInput() : ScreenTest(kToday)
    {
        db.addUser(QStringLiteral("Base"), QStringLiteral("base"));
        db.addEntry(QStringLiteral("Base"), kToday.addDays(1), QStringLiteral("Keep"), QStringLiteral("me"));
    }

    QString lastUserName() { return db.scalar(QStringLiteral("SELECT Username FROM Users ORDER BY rowid DESC LIMIT 1")).toString(); }
    qlonglong usersNamed(const QString& name)
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM Users WHERE Username = ?1"), {name}).toLongLong();
    }
    qlonglong entriesOf(const QString& name)
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM Entry WHERE Username = ?1"), {name}).toLongLong();
    }
    QString digestOf(const QString& name)
    {
        return db.scalar(QStringLiteral("SELECT Password FROM Users WHERE Username = ?1"), {name}).toString();
    }
    // Base and Base's entry, as the fixture made them.
    void expectBaseUntouched()
    {
        EXPECT_EQ(digestOf(QStringLiteral("Base")), md5(QStringLiteral("base")));
        EXPECT_EQ(storedEntryField("Subject", QStringLiteral("Base"), kToday.addDays(1)).toString(), scrambled(QStringLiteral("Keep")));
    }

    // The add-user screen, opened as the log-in screen opens it; the three
    // boxes filled, and Add User pressed.
    void addUser(const QString& name, const QString& password)
    {
        app::shared().AddUserReturnTarget = app::AddUserReturnTarget::Login;
        app::forms().show(ScreenId::AddUser);
        settle();
        paste(at<QLineEdit>(ScreenId::AddUser, "txtUsername"), name);
        paste(at<QLineEdit>(ScreenId::AddUser, "txtPassword"), password);
        paste(at<QLineEdit>(ScreenId::AddUser, "txtPassword2"), password);
        click(ScreenId::AddUser, "cmdAddUser");
    }

    void expectAdded(const QString& name)
    {
        script.expectMessage(QStringLiteral("New User Added!\r\n\r\nUsername: ") + name, QStringLiteral("Add User"),
                             Icon::Information);
    }

    int rowOf(const QString& name)
    {
        const QStringList names = listedUsers();
        EXPECT_EQ(names.count(name), 1);
        return int(names.indexOf(name));
    }

    // On the user options screen: a change of the listed user's password,
    // typed and applied; `outcome` scripts the message that Apply shows.
    void changePassword(const QString& name, const QString& current, const QString& fresh,
                        const std::function<void()>& outcome)
    {
        selectUser(rowOf(name));
        script.expectMessage(QStringLiteral("Please enter the current password, the new password and the new password again."),
                             QStringLiteral("Change Password"), Icon::Exclamation);
        click(ScreenId::UserOptions, "cmdChangePassword");
        paste(at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword"), current);
        paste(at<QLineEdit>(ScreenId::UserOptions, "txtNewPassword"), fresh);
        paste(at<QLineEdit>(ScreenId::UserOptions, "txtRetypePassword"), fresh);
        outcome();
        click(ScreenId::UserOptions, "cmdApply");
    }
    void changePassword(const QString& name, const QString& current, const QString& fresh)
    {
        changePassword(name, current, fresh, [this] {
            script.expectMessage(QStringLiteral("Password Changed"), QStringLiteral("Change Password"), Icon::Information);
        });
    }
};

} // namespace

// A hostile user name through every screen that handles names: added, signed
// in with, written as the owner of an entry, counted on the main menu, listed,
// given a new password and deleted with its entries. The statements carry the
// name as text, so a name that escaped its quotes would find, change or
// delete other users' rows: Base and Base's entry must stay untouched.
TEST_F(HostileInput, UserNamesAreStoredExactlyThroughEveryScreenOrRefused)
{
    showLogin();
    for (const Hostile& h : hostileTexts()) {
        if (!(h.fields & Name))
            continue;
        SCOPED_TRACE(h.what);
        kTally->add();
        const qlonglong usersBefore = db.count(QStringLiteral("Users"));
        if (!h.refused.isEmpty()) {
            script.expectMessageContaining(QStringLiteral("The user name holds the character ") + h.refused,
                                           QStringLiteral("Add New User"), Icon::Exclamation);
            addUser(h.text, QStringLiteral("pw"));
            EXPECT_EQ(db.count(QStringLiteral("Users")), usersBefore);
            EXPECT_EQ(at<QLineEdit>(ScreenId::AddUser, "txtUsername")->text(), h.text);
            click(ScreenId::AddUser, "cmdExit");
            ASSERT_TRUE(showing(ScreenId::Login));
            continue;
        }
        expectAdded(h.text);
        addUser(h.text, QStringLiteral("pw"));
        ASSERT_TRUE(showing(ScreenId::Login));
        EXPECT_EQ(lastUserName(), h.text);
        EXPECT_EQ(digestOf(h.text), md5(QStringLiteral("pw")));

        signIn(h.text, QStringLiteral("pw"));
        EXPECT_EQ(app::shared().CurrentUser, h.text);
        EXPECT_EQ(menuCount(), QStringLiteral("You have no scrivlo entries"));
        click(ScreenId::Main, "cmdOpenDatabase");
        EXPECT_EQ(shownSubject(), QString()); // Base's entry of the same day is not this user's
        click(ScreenId::Entry, "cmdAdd");
        paste(subjectBox(), QStringLiteral("Mine"));
        paste(bodyBox(), QStringLiteral("only"));
        script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: Mine"), QStringLiteral("Add Entry Successful"), Icon::None);
        click(ScreenId::Entry, "cmdAccept");
        EXPECT_EQ(storedEntryField("Username", h.text, kToday).toString(), h.text);
        EXPECT_EQ(shownBody(), QStringLiteral("only"));
        click(ScreenId::Entry, "cmdReturn");
        EXPECT_EQ(menuCount(), QStringLiteral("You have 1 scrivlo entry"));

        click(ScreenId::Main, "cmdUserOptions");
        ASSERT_TRUE(showing(ScreenId::UserOptions));
        changePassword(h.text, QStringLiteral("pw"), QStringLiteral("pw2"));
        EXPECT_EQ(digestOf(h.text), md5(QStringLiteral("pw2")));

        selectUser(rowOf(h.text));
        script.expectMessage(QStringLiteral("Please enter the password for the user in the 'Current Password' box"),
                             QStringLiteral("Delete User"), Icon::Exclamation);
        click(ScreenId::UserOptions, "cmdDeleteUser");
        paste(at<QLineEdit>(ScreenId::UserOptions, "txtCurrentPassword"), QStringLiteral("pw2"));
        script.expectMessage(QStringLiteral("Are you sure you want to delete this user, all the entries this user has made will "
                                            "be deleted.\r\nThis will be the last warning message."),
                             QStringLiteral("Delete User"), Icon::Exclamation, Answer::Yes, Buttons::YesNo);
        script.expectMessage(QStringLiteral("User and entries deleted"), QStringLiteral("Delete User"), Icon::Information);
        click(ScreenId::UserOptions, "cmdApply");
        EXPECT_EQ(usersNamed(h.text), 0);
        EXPECT_EQ(entriesOf(h.text), 0);
        EXPECT_EQ(listedUsers(), QStringList{QStringLiteral("Base")});
        expectBaseUntouched();

        click(ScreenId::UserOptions, "cmdExit");
        click(ScreenId::Main, "cmdLogoff");
        ASSERT_TRUE(showing(ScreenId::Login));
    }
    EXPECT_EQ(db.count(QStringLiteral("Users")), 1);
    EXPECT_EQ(db.count(QStringLiteral("Entry")), 1);
}

// A hostile password: stored as the digest of exactly what was typed, signed
// in with, refused when one character differs, and changed again on the user
// options screen. A password the code page cannot hold has no digest: it is
// refused on the add-user screen, the log-in screen and as a new password.
TEST_F(HostileInput, PasswordsAreDigestedExactlyOrRefused)
{
    showLogin();
    int n = 0;
    for (const Hostile& h : hostileTexts()) {
        if (!(h.fields & Password))
            continue;
        SCOPED_TRACE(h.what);
        kTally->add();
        const QString name = QStringLiteral("Pat %1").arg(++n);
        if (!h.refused.isEmpty()) {
            script.expectMessageContaining(QStringLiteral("The password holds the character ") + h.refused,
                                           QStringLiteral("Password Error"), Icon::Exclamation);
            addUser(name, h.text);
            EXPECT_EQ(usersNamed(name), 0);
            click(ScreenId::AddUser, "cmdExit");

            script.expectMessageContaining(QStringLiteral("The password box holds the character ") + h.refused,
                                           QStringLiteral("Login Error"), Icon::Exclamation);
            typeSignIn(QStringLiteral("Base"), h.text);
            EXPECT_TRUE(showing(ScreenId::Login));
            EXPECT_EQ(at<QLineEdit>(ScreenId::Login, "txtPassword")->text(), h.text);

            click(ScreenId::Login, "cmdUserOptions");
            changePassword(QStringLiteral("Base"), QStringLiteral("base"), h.text, [&] {
                script.expectMessageContaining(QStringLiteral("The new password holds the character ") + h.refused,
                                               QStringLiteral("Change Password"), Icon::Exclamation);
            });
            click(ScreenId::UserOptions, "cmdCancel");
            click(ScreenId::UserOptions, "cmdExit");
            expectBaseUntouched();
            continue;
        }
        expectAdded(name);
        addUser(name, h.text);
        EXPECT_EQ(digestOf(name), md5(h.text));

        signIn(name, h.text);
        click(ScreenId::Main, "cmdLogoff");
        refusedSignIn(name, h.text + QStringLiteral("x"));
        refusedSignIn(name, h.text.chopped(1));

        click(ScreenId::Login, "cmdUserOptions");
        const QString changed = QStringLiteral("2") + h.text;
        changePassword(name, h.text, changed);
        EXPECT_EQ(digestOf(name), md5(changed));
        click(ScreenId::UserOptions, "cmdExit");
        refusedSignIn(name, h.text);
        signIn(name, changed);
        click(ScreenId::Main, "cmdLogoff");
    }
    expectBaseUntouched();
}

// A hostile subject or body: added, read back into the boxes, edited (the
// hostile text goes through the edit boxes and back to the file unchanged),
// or refused with the typed text still in the boxes and nothing stored.
TEST_F(HostileInput, SubjectsAndBodiesAreStoredExactlyOrRefused)
{
    showLogin();
    signIn(QStringLiteral("Base"), QStringLiteral("base"));
    click(ScreenId::Main, "cmdOpenDatabase");
    ASSERT_TRUE(showing(ScreenId::Entry));
    QDate day = kToday;
    for (const Hostile& h : hostileTexts()) {
        for (const Field field : {Subject, Body}) {
            if (!(h.fields & field))
                continue;
            SCOPED_TRACE(std::string(h.what) + (field == Subject ? " in the subject" : " in the body"));
            kTally->add();
            day = day.addDays(-1);
            pick(day);
            const QString subject = field == Subject ? h.text : QStringLiteral("Plain subject");
            const QString body = field == Body ? h.text : QStringLiteral("Plain body");
            const QString bodyShown = field == Body ? h.bodyShown() : body;
            click(ScreenId::Entry, "cmdAdd");
            paste(subjectBox(), subject);
            paste(bodyBox(), body);
            ASSERT_TRUE(shownSubject() == subject);
            ASSERT_TRUE(shownBody() == bodyShown) << "the body box changed the text";

            if (!h.refused.isEmpty()) {
                script.expectMessageContaining(
                    QStringLiteral("The %1 holds the character ").arg(field == Subject ? QStringLiteral("subject") : QStringLiteral("entry")) +
                        h.refused,
                    QStringLiteral("Add Entry"), Icon::Exclamation);
                click(ScreenId::Entry, "cmdAccept");
                EXPECT_TRUE(at<QPushButton>(ScreenId::Entry, "cmdAccept")->isEnabled()); // still adding
                EXPECT_TRUE(shownSubject() == subject);
                EXPECT_TRUE(shownBody() == bodyShown);
                EXPECT_TRUE(storedEntryField("Subject", QStringLiteral("Base"), day).isNull());
                click(ScreenId::Entry, "cmdCancel");
                continue;
            }
            const QString storedSubject = scrambled(subject);
            const QString storedBody = scrambled(entries::storedLineBreaks(bodyShown));
            script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: ") + subject,
                                 QStringLiteral("Add Entry Successful"), Icon::None);
            click(ScreenId::Entry, "cmdAccept");
            EXPECT_TRUE(storedEntryField("Subject", QStringLiteral("Base"), day).toString() == storedSubject);
            EXPECT_TRUE(storedEntryField("Entry", QStringLiteral("Base"), day).toString() == storedBody);
            // Read back from the file into the locked boxes.
            EXPECT_TRUE(shownSubject() == subject);
            EXPECT_TRUE(shownBody() == bodyShown);

            // Edit: the other box changes, the hostile text is written back as it was.
            click(ScreenId::Entry, "cmdEdit");
            EXPECT_TRUE(shownSubject() == subject);
            EXPECT_TRUE(shownBody() == bodyShown);
            if (field == Subject)
                paste(bodyBox(), QStringLiteral("Edited body"));
            else
                paste(subjectBox(), QStringLiteral("Edited subject"));
            click(ScreenId::Entry, "cmdAccept");
            EXPECT_FALSE(at<QPushButton>(ScreenId::Entry, "cmdAccept")->isEnabled()); // back in search mode
            if (field == Subject) {
                EXPECT_TRUE(storedEntryField("Subject", QStringLiteral("Base"), day).toString() == storedSubject);
                EXPECT_EQ(shownBody(), QStringLiteral("Edited body"));
            } else {
                EXPECT_TRUE(storedEntryField("Entry", QStringLiteral("Base"), day).toString() == storedBody);
                EXPECT_EQ(shownSubject(), QStringLiteral("Edited subject"));
            }
        }
    }
    click(ScreenId::Entry, "cmdReturn");
    expectBaseUntouched();
}
